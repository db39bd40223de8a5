// The AirPlay 1 requests through the router: SDP, ANNOUNCE's key handling (the
// key wrapped by the openssl command), SETUP's transports and remote control,
// and the parameter requests.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <thread>

#include "crypto/rsa.hpp"
#include "dacp/dacp_client.hpp"
#include "proto/sdp.hpp"
#include "raop/connection.hpp"
#include "raop/rtp_stream.hpp"
#include "raop/rtsp.hpp"
#include "raop/shared.hpp"
#include "support/alac_fixture.hpp"
#include "support/receiver_state.hpp"
#include "support/tools.hpp"
#include "util/base64.hpp"

namespace tidewheel::raop {
namespace {

using namespace std::chrono_literals;
using tw_test::bytes_of;

// Of two a=rtpmap lines the first is kept ("96 first"), while for c=, a=rsaaeskey and a=aesiv the
// last wins ("last", "k2", "two"). Bare LF and CR LF both end a line. Matching is case-sensitive,
// so A=rtpmap and a=RTPMAP set nothing.
TEST(SdpParse, Table) {
  struct Case {
    const char* text;
    // Filled by position in the table: connection, rtpmap, fmtp, rsaaeskey, aesiv. An absent field
    // is nullopt, which differs from a present but empty one: a=fmtp: followed by stray carriage
    // returns yields "", while a=rtpmap without a colon yields nullopt.
    proto::Sdp expected;
  };
  const std::vector<Case> cases = {
      {"v=0\r\no=iTunes 1 0 IN IP4 10.0.0.2\r\ns=iTunes\r\nc=IN IP4 10.0.0.2\r\nt=0 0\r\nm=audio 0 RTP/AVP 96\r\n"
       "a=rtpmap:96 AppleLossless\r\na=fmtp:96 352 0 16 40 10 14 2 255 0 0 44100\r\n",
       {"IN IP4 10.0.0.2", "96 AppleLossless", "96 352 0 16 40 10 14 2 255 0 0 44100", std::nullopt, std::nullopt}},
      {"a=rtpmap:96 first\na=rtpmap:97 second\na=aesiv:one\na=aesiv:two\na=rsaaeskey:k1\na=rsaaeskey:k2\n"
       "c=first\nc=last",
       {"last", "96 first", std::nullopt, "k2", "two"}},
      {"a=rtpmap\n\nc\nx=1\na=fmtp:\r\r\n", {std::nullopt, std::nullopt, "", std::nullopt, std::nullopt}},
      {"A=rtpmap:96 L16\na=RTPMAP:96 L16\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto sdp = proto::Sdp::parse(c.text);
    EXPECT_EQ(sdp.connection, c.expected.connection);
    EXPECT_EQ(sdp.rtpmap, c.expected.rtpmap);
    EXPECT_EQ(sdp.fmtp, c.expected.fmtp);
    EXPECT_EQ(sdp.rsaaeskey, c.expected.rsaaeskey);
    EXPECT_EQ(sdp.aesiv, c.expected.aesiv);
  }
}

// What the callbacks received, shared by the fixture, the handler and its sessions. Samples are
// appended under the mutex because they can arrive while the test thread is polling for them, so a
// reader of samples must take it too.
struct Events {
  std::mutex mutex;
  std::vector<float> volumes;
  std::vector<std::array<std::uint32_t, 3>> progress;
  std::vector<Bytes> covers;
  std::vector<TrackMetadata> metadata;
  std::vector<std::shared_ptr<RemoteControl>> remotes;
  std::vector<std::string> errors;
  std::vector<AudioFormat> formats;
  std::vector<float> samples;
};

class Handler final : public AudioHandler {
 public:
  explicit Handler(std::shared_ptr<Events> e) : e_(std::move(e)) {}
  std::unique_ptr<AudioSession> audio_init(AudioFormat format) const override {
    std::lock_guard lock(e_->mutex);
    e_->formats.push_back(format);
    return std::make_unique<Session>(e_);
  }
  void on_volume(float v) const override { e_->volumes.push_back(v); }
  void on_metadata(const TrackMetadata& m) const override { e_->metadata.push_back(m); }
  void on_coverart(std::span<const std::uint8_t> image) const override { e_->covers.emplace_back(image.begin(), image.end()); }
  void on_progress(std::uint32_t a, std::uint32_t b, std::uint32_t c) const override { e_->progress.push_back({a, b, c}); }
  void on_remote_control(std::shared_ptr<RemoteControl> r) const override { e_->remotes.push_back(std::move(r)); }
  void on_error(const TidewheelError& error) const override { e_->errors.push_back(error.to_string()); }

 private:
  class Session final : public AudioSession {
   public:
    explicit Session(std::shared_ptr<Events> e) : e_(std::move(e)) {}
    void audio_process(std::span<const float> samples) override {
      std::lock_guard lock(e_->mutex);
      e_->samples.insert(e_->samples.end(), samples.begin(), samples.end());
    }

   private:
    std::shared_ptr<Events> e_;
  };
  std::shared_ptr<Events> e_;
};

// Runs requests against a RaopConnection without a client socket: the endpoints and executor are
// filled in by hand, and tests dispatch on their own thread. Streams created by SETUP use real
// loopback sockets, served by io_ on thread_.
class Ap1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = tw_test::make_receiver_state();
    state_->audio_handler = std::make_shared<Handler>(events_);
    connection_ = std::make_unique<RaopConnection>(state_, state_->legacy_identity);
    connection_->executor = io_.get_executor();
    connection_->local = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 7000);
    connection_->peer = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 51000);
    connection_->local_ip = {127, 0, 0, 1};
    connection_->peer_ip = {127, 0, 0, 1};
    // Without outstanding work io_.run() returns at once, so the guard has to exist before the
    // thread starts.
    work_.emplace(asio::make_work_guard(io_));
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    // The order matters. The connection goes first, while thread_ still runs io_, so handlers left
    // over from its destruction get 50 ms to finish. Then stop() makes run() return even if work
    // remains, and join() is required because destroying a joinable thread terminates the process.
    connection_.reset();
    work_.reset();
    std::this_thread::sleep_for(50ms);
    io_.stop();
    thread_.join();
  }

  // Parses the text with HttpRequest and calls the router directly. The caller's headers must each
  // end in CR LF, because the blank line is added right behind them. Content-Length is added only
  // for a non-empty body.
  proto::HttpResponse request(const std::string& method, const std::string& headers, const std::string& body = "") {
    std::string text = method + " rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 2\r\n" + headers;
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    proto::HttpRequest parsed;
    // EXPECT rather than ASSERT, since the fatal ASSERT macros only compile in functions returning
    // void.
    EXPECT_TRUE(parsed.add_data(bytes_of(text)));
    return rtsp::dispatch(*connection_, parsed);
  }
  // Searches the serialized reply case-sensitively. The leading CR LF ties the match to the start
  // of a line, and the 4 counts CR LF, colon and space: for "Session" the value starts 11
  // characters after the match. A missing header gives "", the same as an empty one.
  static std::string header(const proto::HttpResponse& reply, const std::string& name) {
    const std::string text(reply.bytes().begin(), reply.bytes().end());
    const auto at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
  }
  static std::string body_of(const proto::HttpResponse& reply) {
    const std::string text(reply.bytes().begin(), reply.bytes().end());
    return text.substr(text.find("\r\n\r\n") + 4);
  }

  // The sender's RSA-OAEP wrapping of a key, made by the openssl command.
  std::string wrap_key(const Bytes& key) {
    const auto pub = dir_.write("pub.pem", state_->rsa_key->public_key_pem());
    const auto in = dir_.write("key.bin", key);
    const auto out = dir_.path() / "wrapped.bin";
    // Padding, hash and mask function must all match what the receiver unwraps with. OAEP is
    // randomized, so wrapping the same key twice gives different text and the result cannot be
    // compared with a fixed string.
    EXPECT_EQ(tw_test::run_command("openssl pkeyutl -encrypt -pubin -inkey '" + pub.string() + "' -in '" + in.string() +
                                   "' -out '" + out.string() +
                                   "' -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1")
                  .status,
              0);
    const std::string wrapped = dir_.read("wrapped.bin");
    return util::base64_encode(Bytes(wrapped.begin(), wrapped.end()));
  }

  tw_test::TempDir dir_;
  // Members are destroyed in reverse order, so io_, declared before the work guard and the
  // connection, outlives both.
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  std::shared_ptr<RaopShared> state_;
  std::unique_ptr<RaopConnection> connection_;
};

std::string sdp(const std::string& extra, const std::string& rtpmap = "a=rtpmap:96 L16/44100/2\r\n") {
  return "v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio 0 RTP/AVP 96\r\n" + rtpmap + extra;
}

TEST_F(Ap1Test, OptionsAndRecord) {
  EXPECT_EQ(header(request("OPTIONS", ""), "Public"),
            "ANNOUNCE, SETUP, RECORD, PAUSE, FLUSH, FLUSHBUFFERED, TEARDOWN, OPTIONS, POST, GET, PUT");
  EXPECT_EQ(header(request("RECORD", ""), "Audio-Latency"), "0");
}

// A refused ANNOUNCE still answers 200; the refusal shows in the missing stream and in the close
// after the reply. A body without a connection line or rtpmap creates no stream but leaves the
// connection open. Only the failed decryption and the unsupported codec reach on_error; a key or
// IV of the wrong length closes silently.
TEST_F(Ap1Test, AnnounceRules) {
  const std::string iv = util::base64_encode(Bytes(16, 7));
  struct Case {
    const char* name;
    std::string body;
    bool stream;
    bool close;
    std::size_t errors;
  };
  const std::vector<Case> cases = {
      {"clear L16", sdp(""), true, false, 0},
      {"no connection line", "a=rtpmap:96 L16/44100/2\r\n", false, false, 0},
      {"no rtpmap", "c=IN IP4 127.0.0.1\r\n", false, false, 0},
      {"aesiv without key", sdp("a=aesiv:" + iv + "\r\n"), false, true, 0},
      {"key that does not decrypt", sdp("a=rsaaeskey:AAAA\r\na=aesiv:" + iv + "\r\n"), false, true, 1},
      {"key without aesiv", sdp("a=rsaaeskey:" + wrap_key(Bytes(16, 1)) + "\r\n"), false, true, 0},
      {"short iv", sdp("a=rsaaeskey:" + wrap_key(Bytes(16, 1)) + "\r\na=aesiv:" + util::base64_encode(Bytes(8, 1)) + "\r\n"),
       false, true, 0},
      {"short key", sdp("a=rsaaeskey:" + wrap_key(Bytes(8, 1)) + "\r\na=aesiv:" + iv + "\r\n"), false, true, 0},
      {"unsupported codec", sdp("", "a=rtpmap:96 mpeg4-generic/44100/2\r\n"), false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one connection, so the stream left by "clear L16" would make later cases
    // look accepted. Clearing at the top of the loop also leaves the last case's error in place
    // for the check below.
    connection_->rtp.reset();
    events_->errors.clear();
    const auto reply = request("ANNOUNCE", "Content-Type: application/sdp\r\n", c.body);
    EXPECT_EQ(reply.status(), 200);
    EXPECT_EQ(connection_->rtp != nullptr, c.stream);
    EXPECT_EQ(reply.close_after_write(), c.close);
    EXPECT_EQ(events_->errors.size(), c.errors);
  }
  ASSERT_EQ(events_->errors.size(), 1u);
  EXPECT_EQ(events_->errors[0], "codec error: unsupported format: ANNOUNCE rtpmap=96 mpeg4-generic/44100/2 fmtp=<missing>");
}

// The wrapped key has 32 bytes, but openssl encrypts the audio with only its first 16. The samples
// come out right only if the receiver cuts the key the same way.
TEST_F(Ap1Test, EncryptedSessionPlaysWithTheFirst16BytesOfTheKey) {
  Bytes key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x30 + i);
  Bytes iv(16);
  for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<std::uint8_t>(0x90 + i);
  const auto announce = request("ANNOUNCE", "", sdp("a=rsaaeskey:" + wrap_key(key) + "\r\na=aesiv:" + util::base64_encode(iv) + "\r\n"));
  ASSERT_FALSE(announce.close_after_write());
  ASSERT_NE(connection_->rtp, nullptr);
  const auto setup = request("SETUP", "Transport: RTP/AVP/UDP;unicast;mode=record;control_port=0;timing_port=0\r\n");
  const std::string transport = header(setup, "Transport");
  const auto at = transport.find("server_port=");
  ASSERT_NE(at, std::string::npos) << transport;
  const auto data_port = static_cast<std::uint16_t>(std::stoi(transport.substr(at + 12)));

  // 32 bytes are two whole AES blocks, which -nopad requires, and also sixteen 16-bit samples.
  Bytes clear(32);
  for (std::size_t i = 0; i < clear.size(); ++i) clear[i] = static_cast<std::uint8_t>(i * 3 + 1);
  const auto plain = dir_.write("clear.bin", clear);
  const auto sealed = tw_test::run_command("openssl enc -aes-128-cbc -nopad -K " +
                                           tw_test::to_hex(key.data(), 16) + " -iv " + tw_test::to_hex(iv) + " -in '" +
                                           plain.string() + "'");
  ASSERT_EQ(sealed.status, 0);
  asio::io_context io;
  asio::ip::udp::socket sender(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  sender.send_to(asio::buffer(tw_test::rtp_packet(5, 0, Bytes(sealed.output.begin(), sealed.output.end()))),
                 asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), data_port));
  // Waits up to 100 times 20 ms, about 2 s, for the packet to be decrypted and played. The lock
  // lives in the inner block so that the session can append during the sleep.
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard lock(events_->mutex);
      if (events_->samples.size() >= 16) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  std::lock_guard lock(events_->mutex);
  ASSERT_EQ(events_->samples.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    // L16 is big-endian: the first two bytes, 1 and 4, give 0x0104 = 260 and the sample 260 /
    // 32768. Dividing by a power of two is exact here, so the floats can be compared for equality.
    const auto v = static_cast<std::int16_t>((clear[2 * i] << 8) | clear[2 * i + 1]);
    EXPECT_EQ(events_->samples[i], static_cast<float>(v) / 32768.0f) << i;
  }
}

TEST_F(Ap1Test, SetupTransportsAndRemoteControl) {
  // Before ANNOUNCE: the remote is still handed over, then the connection closes.
  auto reply = request("SETUP", "Transport: RTP/AVP/UDP;unicast\r\nDACP-ID: 14A6D7D6F6B5A4C3\r\nActive-Remote: 1986535575\r\n");
  EXPECT_TRUE(reply.close_after_write());
  EXPECT_EQ(header(reply, "Transport"), "");
  ASSERT_EQ(events_->remotes.size(), 1u);
  const auto* dacp = dynamic_cast<DacpRemoteControl*>(events_->remotes[0].get());
  ASSERT_NE(dacp, nullptr);
  EXPECT_EQ(dacp->client().request("/x"), "GET /x HTTP/1.1\r\nActive-Remote: 1986535575\r\nHost: 127.0.0.1:3689\r\n\r\n");

  // A token with control characters (here a tab, which the request parser lets
  // through) never becomes a remote control.
  reply = request("SETUP", "Transport: RTP/AVP/UDP\r\nDACP-ID: 1\r\nActive-Remote: 19\t86\r\n");
  EXPECT_EQ(events_->remotes.size(), 1u);
  // No Transport header: nothing at all.
  reply = request("SETUP", "DACP-ID: 1\r\nActive-Remote: 2\r\n");
  EXPECT_FALSE(reply.close_after_write());
  EXPECT_EQ(events_->remotes.size(), 1u);

  // UDP: the timing exchange goes to the sender's timing port (a later part wins).
  asio::io_context io;
  // The test plays the sender: port 0 lets the system pick a free port, which SETUP then announces
  // as the timing port.
  asio::ip::udp::socket timing(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto timing_port = timing.local_endpoint().port();
  ASSERT_FALSE(request("ANNOUNCE", "", sdp("")).close_after_write());
  // The first timing_port=1 must lose to the later value, and control_port=70000, which does not
  // fit 16 bits, must not make SETUP fail.
  reply = request("SETUP", "Transport: RTP/AVP/UDP;unicast;timing_port=1;control_port=70000;mode=record;timing_port=" +
                               std::to_string(timing_port) + "\r\n");
  EXPECT_EQ(header(reply, "Session"), "DEADBEEF");
  const auto* stream = dynamic_cast<RaopRtpStream*>(connection_->rtp.get());
  ASSERT_NE(stream, nullptr);
  const auto& ports = stream->ports();
  EXPECT_EQ(header(reply, "Transport"), "RTP/AVP/UDP;unicast;mode=record;timing_port=" + std::to_string(ports.timing) +
                                            ";events;control_port=" + std::to_string(ports.control) +
                                            ";server_port=" + std::to_string(ports.data));
  std::array<std::uint8_t, 64> datagram{};
  asio::ip::udp::endpoint from;
  // Blocks until a timing packet arrives. It has to leave from the advertised timing port, so that
  // an answer to its source reaches the same socket.
  const std::size_t n = timing.receive_from(asio::buffer(datagram), from);
  EXPECT_EQ(n, 32u);
  EXPECT_EQ(datagram[1], 0xD2);
  EXPECT_EQ(from.port(), ports.timing);

  // TCP, and the TCP profile only in its exact case.
  ASSERT_FALSE(request("ANNOUNCE", "", sdp("")).close_after_write());
  reply = request("SETUP", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;mode=record\r\n");
  stream = dynamic_cast<RaopRtpStream*>(connection_->rtp.get());
  EXPECT_EQ(header(reply, "Transport"),
            "RTP/AVP/TCP;unicast;interleaved=0-1;mode=record;server_port=" + std::to_string(stream->ports().data));
  ASSERT_FALSE(request("ANNOUNCE", "", sdp("")).close_after_write());
  reply = request("SETUP", "Transport: rtp/avp/tcp;unicast\r\n");
  EXPECT_EQ(header(reply, "Transport").substr(0, 12), "RTP/AVP/UDP;");
}

TEST_F(Ap1Test, ParameterRequests) {
  auto reply = request("GET_PARAMETER", "Content-Type: text/parameters\r\n", "volume\r\n");
  EXPECT_EQ(header(reply, "Content-Type"), "text/parameters");
  EXPECT_EQ(body_of(reply), "volume: 0.000000\r\n");
  EXPECT_EQ(body_of(request("GET_PARAMETER", "Content-Type: text/plain\r\n", "volume\r\n")), "");

  // All bodies are sent before the records are checked, so a malformed one must leave no trace.
  // One volume survives: the form without a space, the non-finite words and 1e39, which overflows
  // a float, are dropped. Progress needs exactly three parts, and x/2/3 counts as 0, 2, 3. The
  // image type matches case-sensitively.
  const std::vector<std::pair<std::string, std::string>> sets = {
      {"text/parameters", "volume: -20.5\r\n"},
      {"text/parameters", "volume:-20\r\n"},
      {"text/parameters", "volume: loud\r\n"},
      {"text/parameters", "volume: nan\r\n"},
      {"text/parameters", "volume: -inf\r\n"},
      {"text/parameters", "volume: infinity\r\n"},
      {"text/parameters", "volume: 1e39\r\n"},
      {"text/parameters", "progress: 1/2\r\n"},
      {"text/parameters", "progress: x/2/3\r\n"},
      {"text/parameters", "progress: 1/2/3/4\r\n"},
      {"image/jpeg", "\xff\xd8jpeg"},
      {"IMAGE/JPEG", "ignored"},
      {"application/x-dmap-tagged", std::string("mlit\0\0\0\x0d" "minm\0\0\0\x05" "Title", 21)},
  };
  // Ignored parameters are still answered with 200. The tagged body is built with an explicit
  // length, 21, because a C string would end at its first zero byte.
  for (const auto& [type, body] : sets) {
    EXPECT_EQ(request("SET_PARAMETER", "Content-Type: " + type + "\r\n", body).status(), 200);
  }
  EXPECT_EQ(events_->volumes, std::vector<float>{-20.5f});
  EXPECT_EQ(events_->progress, (std::vector<std::array<std::uint32_t, 3>>{{0, 2, 3}}));
  ASSERT_EQ(events_->covers.size(), 1u);
  EXPECT_EQ(events_->covers[0], bytes_of("\xff\xd8jpeg"));
  ASSERT_EQ(events_->metadata.size(), 1u);
  EXPECT_EQ(events_->metadata[0].title, "Title");
}

}  // namespace
}  // namespace tidewheel::raop
