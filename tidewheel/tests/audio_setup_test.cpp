// The audio streams of the second SETUP and the requests that steer them,
// through the router: type 96 on both paths, type 103, the active-audio rule
// across connections, and SETRATEANCHORTIME / FLUSHBUFFERED / TEARDOWN on a real buffered
// stream fed by the independent Python sender.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include <optional>
#include <thread>

#include "codec/av_decoder.hpp"
#include "codec/downmix.hpp"
#include "raop/connection.hpp"
#include "raop/handlers_control.hpp"
#include "raop/rtp_stream.hpp"
#include "raop/rtsp.hpp"
#include "raop/shared.hpp"
#include "support/alac_fixture.hpp"
#include "support/audio_streams.hpp"
#include "support/loopback.hpp"
#include "support/media.hpp"
#include "support/plist_py.hpp"
#include "support/receiver_state.hpp"
#include "support/tools.hpp"

namespace tidewheel::raop {
namespace {

using namespace tw_test;
using asio::ip::tcp;
using asio::ip::udp;
using Json = nlohmann::ordered_json;

// Members are destroyed in reverse order, so runtime, declared first, outlives the state and
// handler that use its executor. The handler writes into recording, which tests read under its
// mutex.
struct Receiver {
  Receiver() : state(make_receiver_state()) {
    state->executor = runtime.executor();
    state->audio_handler = std::make_shared<RecordingHandler>(recording);
  }
  Runtime runtime;
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
  std::shared_ptr<RaopShared> state;
};

// One connection without a socket: requests go straight into rtsp::dispatch and the endpoints are
// made up. Connections built on the same Receiver share its state, which lets the tests see one
// stream replace another.
struct Connection {
  explicit Connection(Receiver& r) : connection(r.state, r.state->legacy_identity) {
    connection.executor = r.runtime.executor();
    connection.local = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 7000);
    connection.peer = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 51000);
  }
  proto::HttpResponse send(const std::string& method, const std::vector<std::uint8_t>& body = {},
                           const std::string& url = "rtsp://127.0.0.1/1") {
    std::string head = method + " " + url + " RTSP/1.0\r\nCSeq: 2\r\n";
    if (!body.empty()) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    auto wire = bytes_of(head + "\r\n");
    // The body is appended as bytes after the text head, because a binary plist can hold NULs and
    // is not text.
    wire.insert(wire.end(), body.begin(), body.end());
    proto::HttpRequest request;
    EXPECT_TRUE(request.add_data(wire));
    return rtsp::dispatch(connection, request);
  }
  // The "streams" reply of a second SETUP, read by plistlib; null for none.
  Json setup(const std::string& streams) {
    // py_plist evaluates a Python expression, so the streams text may hold forms JSON lacks, such
    // as 2**63 or bytes.fromhex.
    const auto reply = send("SETUP", py_plist(R"({"streams": )" + streams + "}"));
    const auto& bytes = reply.bytes();
    const std::string text(bytes.begin(), bytes.end());
    const auto at = text.find("\r\n\r\n");
    // A reply that ends with the blank line has no body, which the tests take as a SETUP that set
    // up nothing.
    if (at + 4 >= text.size()) return nullptr;
    return py_read_plist(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.end()));
  }
  RaopConnection connection;
};

std::string shk_expression() {
  return "bytes.fromhex('" + to_hex(test_stream_key()) + "')";
}

// Tries to bind the port itself and gives it up again on return, so a check leaves nothing bound.
// False means the bind failed, which the tests read as a stream still holding the port.
bool udp_port_free(std::uint16_t port) {
  asio::io_context io;
  udp::socket probe(io, udp::v4());
  std::error_code ec;
  probe.bind(udp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

TEST(AudioAnchor, NetworkTimeInNanoseconds) {
  const std::uint64_t max = ~0ull;
  struct Case {
    std::uint64_t secs, frac, ns;
  };
  // Just the upper 32 bits of frac count, as parts of 2^32 of a second: 1 << 63 gives 2^31 * 10^9
  // >> 32 = 500000000 ns. The 64-bit maximum is about 18446744073.7 s, so with that many seconds a
  // half still fits, while 0.999999999 does not and yields the maximum instead of wrapping.
  const Case cases[] = {
      {5, 1ull << 63, 5'500'000'000ull},
      {0, 0, 0},
      {1, 0xFFFFFFFFull, 1'000'000'000ull},  // the lower 32 bits are ignored
      {0, 0xFFFFFFFF00000000ull, 999'999'999ull},
      {max, 0, max},
      {18'446'744'073ull, 0xFFFFFFFF00000000ull, max},  // the fraction overflows the sum
      {18'446'744'073ull, 1ull << 63, 18'446'744'073'500'000'000ull},
      {18'446'744'074ull, 0, max},
  };
  for (const auto& c : cases) EXPECT_EQ(handlers_ap2::anchor_time_ns(c.secs, c.frac), c.ns) << c.secs << " " << c.frac;
}

TEST(AudioControl, CommandsReachThePlayoutChannel) {
  Receiver r;
  Connection c(r);
  // Without a buffered stream nothing is sent and /feedback has no body.
  EXPECT_EQ(c.send("SETRATEANCHORTIME", py_plist(R"({"rate": 1})")).status(), 200);
  EXPECT_TRUE(py_read_plist({}).is_null());
  // A channel installed by hand takes the place of a buffered stream, so the test can read the
  // commands that the handlers would send it.
  auto channel = util::make_unbounded_channel<PlayoutCommand>(r.runtime.executor());
  c.connection.playout = channel.first;
  auto& receiver = channel.second;
  c.send("SETRATEANCHORTIME",
         py_plist(R"({"rate": 1, "rtpTime": 1000, "networkTimeSecs": 5, "networkTimeFrac": 2**63})"));
  // Checks two conversions: 2**32 + 7 keeps its low 32 bits and arrives as 7, and the rate 2.0 is
  // a real, which counts as not playing.
  c.send("SETRATEANCHORTIME", py_plist(R"({"rate": 2.0, "rtpTime": 2**32 + 7})"));
  c.send("FLUSHBUFFERED", py_plist(R"({"flushFromSeq": 100, "flushUntilSeq": 200})"));
  c.send("FLUSHBUFFERED", py_plist(R"([1, 2])"));
  c.send("FLUSHBUFFERED", bytes_of("not a plist"));
  c.send("SETRATEANCHORTIME", bytes_of("not a plist"));

  // try_receive does not wait: the commands must already be queued when send returns, and in the
  // order of the requests.
  auto next = [&]() { return receiver.try_receive(); };
  auto anchor = next();
  ASSERT_TRUE(anchor);
  const auto& a = std::get<PlayoutCommand::SetAnchor>(anchor->value);
  EXPECT_EQ(a.rtp_time, 1000u);
  EXPECT_EQ(a.playing, 1u);
  EXPECT_EQ(a.anchor_time_ns, 5'500'000'000ull);
  auto paused = next();
  ASSERT_TRUE(paused);
  EXPECT_EQ(std::get<PlayoutCommand::SetAnchor>(paused->value).playing, 0u) << "a real rate is not an integer";
  EXPECT_EQ(std::get<PlayoutCommand::SetAnchor>(paused->value).rtp_time, 7u);
  auto flush = next();
  ASSERT_TRUE(flush);
  EXPECT_EQ(std::get<PlayoutCommand::Flush>(flush->value).from_seq, 100u);
  EXPECT_EQ(std::get<PlayoutCommand::Flush>(flush->value).until_seq, 200u);
  // The three bodies after the regular flush yield one command between them, a Flush with
  // until_seq 0; the empty receive below proves that the others sent nothing.
  auto zero = next();
  ASSERT_TRUE(zero);
  EXPECT_EQ(std::get<PlayoutCommand::Flush>(zero->value).until_seq, 0u);
  EXPECT_FALSE(next());

  const auto feedback = c.send("POST", {}, "/feedback");
  const std::string text(feedback.bytes().begin(), feedback.bytes().end());
  EXPECT_NE(text.find("Content-Type: application/x-apple-binary-plist"), std::string::npos);
  const auto body = py_read_plist(Bytes(feedback.bytes().begin() + static_cast<std::ptrdiff_t>(text.find("\r\n\r\n") + 4),
                                        feedback.bytes().end()));
  EXPECT_EQ(body.dump(), R"({"streams":[{"type":103,"sr":44100.0}]})");
  // Strings with a NUL in an XML body (libplist asserts on them when read by
  // value) are read without ending the process.
  const std::string nul_xml = std::string(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>type</key><string>a") +
      '\0' + "b</string></dict></plist>";
  EXPECT_EQ(c.send("POST", bytes_of(nul_xml), "/command").status(), 200);
  // The NUL is added as a separate char, since a string built from one literal would end at it.
  const std::string nul_array = std::string(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><string>a") + '\0' +
      "b</string></array></plist>";
  EXPECT_EQ(c.send("SETPEERS", bytes_of(nul_array)).status(), 200);
  // A binary list with a NUL in a key, in one-byte and in two-byte form: libplist
  // aborts when such a key is read, so the list is refused as unreadable.
  for (const char* expression : {R"({"ty\x00pe": 103, "streams": []})", R"({"кл\x00юч": [1]})"}) {
    SCOPED_TRACE(expression);
    // The raw literal passes \x00 on for Python to interpret. Both requests still answer 200, so
    // refusing the list does not fail the request.
    EXPECT_EQ(c.send("SETUP", py_plist(expression)).status(), 200);
    EXPECT_EQ(c.send("POST", py_plist(expression), "/command").status(), 200);
  }
  const auto record = c.send("RECORD");
  const std::string record_text(record.bytes().begin(), record.bytes().end());
  EXPECT_NE(record_text.find("Audio-Latency: 0\r\n"), std::string::npos);
}

// Plays the fixture through the data port, each packet's whole blocks sealed by
// the openssl command with the key and IV, the tail in clear; true when the
// session's samples equal ffmpeg's decode.
bool plays_sealed(Receiver& r, const TempDir& dir, const AlacFixture& fixture, std::uint16_t data_port,
                  const std::array<std::uint8_t, 16>& key, const std::array<std::uint8_t, 16>& iv,
                  std::size_t session) {
  asio::io_context io;
  udp::socket sender(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::size_t expected = 0;
  for (std::size_t i = 0; i < fixture.packets.size(); ++i) {
    const auto& clear = fixture.packets[i];
    // Integer division rounds down to whole 16-byte blocks: a 100-byte packet has 96 bytes sealed
    // and 4 in clear.
    const std::size_t whole = clear.size() / 16 * 16;
    const auto in = dir.write("p.bin", Bytes(clear.begin(), clear.begin() + static_cast<std::ptrdiff_t>(whole)));
    // -nopad keeps the output as long as the input, which is already whole blocks. Every packet
    // starts again from the same IV, so a packet can be opened without the one before it.
    const auto sealed = run_command("openssl enc -aes-128-cbc -nopad -K " + to_hex(key) + " -iv " + to_hex(iv) +
                                    " -in '" + in.string() + "'");
    if (sealed.status != 0) return false;
    Bytes payload(sealed.output.begin(), sealed.output.end());
    payload.insert(payload.end(), clear.begin() + static_cast<std::ptrdiff_t>(whole), clear.end());
    sender.send_to(asio::buffer(rtp_packet(static_cast<std::uint16_t>(i), 0, payload)),
                   udp::endpoint(asio::ip::make_address("127.0.0.1"), data_port));
    expected += fixture.packet_samples[i];
    // Waiting for each packet's samples before sending the next keeps datagrams from piling up.
    // The session count is tested first because the entry may not exist yet.
    const bool arrived = eventually([&] {
      std::lock_guard lock(r.recording->mutex);
      return r.recording->samples.size() > session && r.recording->samples[session].size() >= expected;
    });
    if (!arrived) return false;
  }
  std::lock_guard lock(r.recording->mutex);
  // Exact equality on all samples of the session; session counts the streams this Receiver has
  // played so far, from 0.
  return r.recording->samples[session] == fixture.reference;
}

TEST(AudioSetup, RtpPathPlaysAlacSealedWithTheMediaKeyOrZeros) {
  Receiver r;
  Connection c(r);
  TempDir dir;
  const auto fixture = make_alac_fixture(dir, 16, 2, 0.4);
  ASSERT_TRUE(fixture.has_value());

  // No media key on the connection: sixteen zero bytes are key and IV.
  Json reply = c.setup(R"([{"type": 96, "spf": 4096}])");
  ASSERT_TRUE(reply.is_object());
  EXPECT_TRUE(plays_sealed(r, dir, *fixture, reply["streams"][0]["dataPort"].get<std::uint16_t>(), {}, {}, 0));

  std::array<std::uint8_t, 16> key{};
  std::array<std::uint8_t, 16> iv{};
  for (std::size_t i = 0; i < 16; ++i) {
    key[i] = static_cast<std::uint8_t>(0x11 * i + 3);
    iv[i] = static_cast<std::uint8_t>(0xF0 - i);
  }
  // Set on the connection before the second SETUP, which opens a new stream and thus recording
  // session 1.
  c.connection.media_key = key;
  c.connection.media_iv = iv;
  reply = c.setup(R"([{"type": 96, "spf": 4096, "controlPort": 0, "ct": 2}])");
  ASSERT_TRUE(reply.is_object());
  const auto& stream = reply["streams"][0];
  // Three entries here, against two in the reply to a realtime stream with shk: this path also
  // reports a controlPort.
  ASSERT_EQ(stream.size(), 3u);
  EXPECT_NE(stream["controlPort"].get<int>(), 0);
  // Kept for comparing identity, not ownership: the refused SETUP below must leave this same
  // object in place.
  auto* first = c.connection.rtp.get();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(plays_sealed(r, dir, *fixture, stream["dataPort"].get<std::uint16_t>(), key, iv, 1));
  {
    std::lock_guard lock(r.recording->mutex);
    EXPECT_TRUE(r.recording->errors.empty());
  }

  // An unknown compression type fails before the running stream is touched.
  EXPECT_TRUE(c.setup(R"([{"type": 96, "ct": 3}])").is_null());
  EXPECT_EQ(c.connection.rtp.get(), first);
  // AAC-ELD at 48000 Hz.
  ASSERT_TRUE(c.setup(R"([{"type": 96, "ct": 8, "sr": 48000, "spf": 480}])").is_object());
  // The cast yields null for any other stream type, so it also checks which path was taken.
  const auto* eld = dynamic_cast<RaopRtpStream*>(c.connection.rtp.get());
  ASSERT_NE(eld, nullptr);
  EXPECT_EQ(eld->sample_rate(), 48000u);
}

// On the realtime path every compression type but 4 and 8 is ALAC; the
// sender's empty datagram ends the stream.
TEST(AudioSetup, RealtimeUnknownCompressionTypeIsAlacAndAnEmptyDatagramEndsIt) {
  Receiver r;
  Connection c(r);
  TempDir dir;
  // Quiet enough that every frame fits one 4096-byte datagram.
  const auto file = dir.path() / "rt.caf";
  ASSERT_TRUE(ffmpeg("-f lavfi -i \"aevalsrc=exprs='0.02*sin(2*PI*440*t)|0.01*sin(2*PI*660*t)':s=44100:d=0.3\" "
                     "-c:a alac -sample_fmt s16p '" + file.string() + "'"));
  const auto encoded = read_packets(file);
  ASSERT_TRUE(encoded.has_value());
  // The expected floats come from libavcodec, in the same interleaved order as the recorder's
  // samples, so they can be compared with ==.
  std::vector<float> reference;
  auto decoder = codec::AvAudioDecoder::open(AV_CODEC_ID_ALAC, encoded->extradata, 44100, 2);
  ASSERT_TRUE(decoder);
  for (const auto& packet : encoded->packets) {
    const AVFrame* frame = decoder->decode(packet);
    ASSERT_NE(frame, nullptr);
    std::vector<float> block(static_cast<std::size_t>(frame->nb_samples) * 2);
    ASSERT_GT(codec::frame_to_interleaved_float(*frame, block.data(), block.size(), false), 0u);
    reference.insert(reference.end(), block.begin(), block.end());
  }

  // ct 3 is refused in the test above, where the stream has no shk; with shk the same value is
  // accepted and played as ALAC.
  const Json reply =
      c.setup(R"([{"type": 96, "ct": 3, "spf": 4096, "audioFormat": 0x40000, "shk": )" + shk_expression() + "}]");
  ASSERT_TRUE(reply.is_object());
  const auto port = reply["streams"][0]["dataPort"].get<std::uint16_t>();
  SenderScript script;
  for (std::size_t i = 0; i < encoded->packets.size(); ++i) {
    // Timestamps count samples per channel, 4096 for each packet, so packet 2 starts at 8192.
    script.frame(static_cast<std::uint32_t>(i * 4096), 0x1234, encoded->packets[i]);
  }
  // An optional lets the sender be destroyed in the middle of the test; while its process lives,
  // the port could stay bound after the receiver closes it.
  std::optional<AudioSender> sender;
  sender.emplace(dir, "udp", port, test_stream_key(), script);
  ASSERT_TRUE(sender->wait_sent());
  ASSERT_TRUE(eventually([&] { return r.recording->total_blocks() == encoded->packets.size(); }));
  sender.reset();  // it holds copies of this process's sockets from its fork
  {
    std::lock_guard lock(r.recording->mutex);
    EXPECT_EQ(r.recording->samples[0], reference);
  }
  // Shows that the port is still taken before the empty datagram, without which the later free
  // port would prove nothing.
  EXPECT_FALSE(udp_port_free(port));

  asio::io_context io;
  udp::socket end(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  end.send_to(asio::buffer(std::string()), udp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  EXPECT_TRUE(eventually([&] { return udp_port_free(port); }));
  EXPECT_TRUE(eventually([&] { return r.recording->live_sessions.load() == 0; }));
  std::lock_guard lock(r.recording->mutex);
  EXPECT_TRUE(r.recording->errors.empty());
}

TEST(AudioSetup, RealtimeStreamsReplaceEachOtherAcrossConnections) {
  Receiver r;
  Connection a(r);
  Connection b(r);
  const Json first = a.setup(R"([{"type": 96, "audioFormat": 0x40000, "shk": )" + shk_expression() + "}]");
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["streams"][0].size(), 2u);
  const auto first_port = first["streams"][0]["dataPort"].get<std::uint16_t>();
  EXPECT_FALSE(udp_port_free(first_port));
  const Json second = b.setup(R"([{"type": 96, "ct": 5, "shk": )" + shk_expression() + "}]");
  ASSERT_TRUE(second.is_object());
  // Connection a gets no request of its own: the SETUP on b alone must end its stream. The wait
  // allows for a stop that completes on the runtime.
  EXPECT_TRUE(eventually([&] { return udp_port_free(first_port); })) << "the first stream stopped";
  EXPECT_FALSE(udp_port_free(second["streams"][0]["dataPort"].get<std::uint16_t>()));
  std::lock_guard lock(r.recording->mutex);
  EXPECT_TRUE(r.recording->errors.empty());
}

TEST(AudioSetup, BufferedStreamIsSteeredByAnchorFlushAndTeardown) {
  Receiver r;
  Connection a(r);
  EXPECT_TRUE(a.setup(R"([{"type": 103}])").is_null());
  {
    std::lock_guard lock(r.recording->mutex);
    ASSERT_EQ(r.recording->errors.size(), 1u);
    EXPECT_EQ(r.recording->errors[0], "protocol error: invalid RTSP request: buffered (type 103) SETUP: invalid shk length 0");
  }
  const Json reply = a.setup(R"([{"type": 103, "audioFormat": 0x400000, "shk": )" + shk_expression() + "}]");
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply["streams"][0]["audioBufferSize"], 1048576);
  const auto port = reply["streams"][0]["dataPort"].get<std::uint16_t>();
  // SETUP itself has put the playout channel on the connection; FLUSHBUFFERED and
  // SETRATEANCHORTIME below reach the stream through it.
  ASSERT_TRUE(a.connection.playout.has_value());

  TempDir dir;
  const auto aac = dir.path() / "tone.aac";
  ASSERT_TRUE(ffmpeg("-f lavfi -i \"aevalsrc=exprs='0.4*sin(2*PI*440*t)|0.2*sin(2*PI*440*t)':s=44100:d=0.3\" -c:a aac -f adts '" +
                     aac.string() + "'"));
  const auto units = strip_adts(read_packets(aac)->packets);
  ASSERT_GE(units.size(), 8u);
  SenderScript script;
  const std::uint32_t base = 50'000;
  // An AAC frame holds 1024 samples, so the eight timestamps run from 50000 to 50000 + 7 * 1024 =
  // 57168.
  for (std::uint32_t i = 0; i < 8; ++i) script.frame(base + i * 1024, 0x16000000, units[i]);
  AudioSender sender(dir, "tcp", port, test_stream_key(), script);
  ASSERT_TRUE(sender.wait_sent());
  // That something does not happen cannot be polled for, so the test gives playback time to start
  // wrongly before it looks.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(r.recording->init_count(), 0u) << "nothing plays before the anchor";
  // The sender numbered its frames 0 to 7: two of them are dropped before they play.
  EXPECT_EQ(a.send("FLUSHBUFFERED", py_plist(R"({"flushFromSeq": 2, "flushUntilSeq": 3})")).status(), 200);

  // Play from the first frame, anchored at the receiver's own clock now.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
  // The clock is split into whole seconds and a nanosecond rest below 10^9, so rest << 32 stays
  // within 64 bits. 500000000 ns becomes 2^31, and Python's << 32 lifts it to 2^63, the upper-half
  // form that anchor_time_ns reads.
  const auto frac = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count());
  const std::string anchor = "{\"rate\": 1, \"rtpTime\": " + std::to_string(base) +
                             ", \"networkTimeSecs\": " + std::to_string(secs.count()) +
                             ", \"networkTimeFrac\": " + std::to_string((frac << 32) / 1'000'000'000ull) + " << 32}";
  a.send("SETRATEANCHORTIME", py_plist(anchor));
  // Eight frames less the flushed 2 and 3 leave six, so flushUntilSeq is inclusive here. The pause
  // after the wait would let a seventh block show.
  EXPECT_TRUE(eventually([&] { return r.recording->total_blocks() >= 6; })) << r.recording->total_blocks();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(r.recording->total_blocks(), 6u) << "the flushed frames never play";
  EXPECT_EQ(r.recording->live_sessions.load(), 1);

  // A buffered stream of another connection becomes the active audio: this one stops.
  Connection b(r);
  ASSERT_TRUE(b.setup(R"([{"type": 103, "shk": )" + shk_expression() + "}]").is_object());
  EXPECT_TRUE(eventually([&] { return r.recording->live_sessions.load() == 0; })) << "the first stream released its session";

  // TEARDOWN stops the connection's own stream: its listener closes.
  const auto b_port = b.setup(R"([{"type": 103, "shk": )" + shk_expression() + "}]")["streams"][0]["dataPort"].get<std::uint16_t>();
  EXPECT_TRUE(b.send("TEARDOWN").close_after_write());
  // Each try needs a new socket, and the condition is met by a failed connect: no listener answers
  // any more.
  EXPECT_TRUE(eventually([&] {
    asio::io_context io;
    tcp::socket probe(io);
    std::error_code ec;
    probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), b_port), ec);
    return static_cast<bool>(ec);
  }));
}

}  // namespace
}  // namespace tidewheel::raop

namespace tidewheel::raop {
namespace {

// The timing exchange of a first SETUP has no stop signal of its own: it ends
// with the connection that started it.
TEST(ConnectionTiming, EndsWithItsConnection) {
  // The Receiver lives outside the inner block, so its runtime goes on running when the Connection
  // is destroyed and the stop can be carried out.
  Receiver r;
  std::uint16_t timing_port = 0;
  {
    Connection c(r);
    c.connection.media_key = std::array<std::uint8_t, 16>{};
    const auto reply = c.send("SETUP", py_plist(R"({"timingProtocol": "NTP", "timingPort": 0})"));
    const std::string text(reply.bytes().begin(), reply.bytes().end());
    const Json body = py_read_plist(Bytes(reply.bytes().begin() + static_cast<std::ptrdiff_t>(text.find("\r\n\r\n") + 4),
                                          reply.bytes().end()));
    ASSERT_TRUE(body.is_object());
    timing_port = body["timingPort"].get<std::uint16_t>();
    ASSERT_NE(timing_port, 0);
    // The port must be in use while the connection lives; otherwise finding it free afterwards
    // would show nothing.
    EXPECT_FALSE(udp_port_free(timing_port));
  }
  EXPECT_TRUE(eventually([&] { return udp_port_free(timing_port); }));
}

}  // namespace
}  // namespace tidewheel::raop
