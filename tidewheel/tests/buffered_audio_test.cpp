/*
 * Drives BufferedAudioProcessor over a loopback TCP connection and checks what reaches a recording
 * audio handler. A Stream owns the runtime, the command channel and a clock that the test sets by
 * hand, while an AudioSender plays a script of frames into the port. The usual order is to send
 * the frames, wait until they are taken in, anchor, and then move the clock, since blocks come out
 * as the clock reaches them. Log lines serve as the signal that a background task has got to a
 * certain point.
 */
#include "raop/buffered_audio.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/audio_streams.hpp"
#include "support/loopback.hpp"
#include "support/media.hpp"

namespace tidewheel::raop {
namespace {

using namespace tw_test;
using asio::ip::tcp;

constexpr std::uint32_t kAac44 = 0x16000000;
constexpr std::uint32_t kAac48 = 0x17000000;
constexpr std::uint32_t kAlac16 = 0x0000FACE;
// Where the clock of a Stream begins. Tests set later times as kStart plus an offset, and that
// offset is the time since the anchor provided the anchor was taken before the clock moved.
constexpr std::uint64_t kStart = 1'700'000'000'000'000'000ull;

SecretArray<32> stream_key() {
  SecretArray<32> key;
  const auto bytes = test_stream_key();
  std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
  return key;
}

// AAC-LC access units made by ffmpeg and ffmpeg's own float decode of them, one
// block per unit.
struct AacFixture {
  std::vector<std::vector<std::uint8_t>> units;
  std::vector<std::vector<float>> decoded;
};

// Encodes 0.2 seconds of a two-channel tone, decodes that file back to raw floats and pairs the
// two by unit. If ffmpeg fails the fixture comes back empty, and SetUp turns that into a test
// failure. The file names carry the rate, so two calls can share one directory.
AacFixture make_aac(const TempDir& dir, std::uint32_t rate, const std::string& tone) {
  AacFixture fx;
  const auto file = dir.path() / ("b" + std::to_string(rate) + ".aac");
  const auto pcm = dir.path() / ("b" + std::to_string(rate) + ".f32");
  // The second channel is half as loud as the first, so swapped or merged channels would not match
  // the reference.
  if (!ffmpeg("-f lavfi -i \"aevalsrc=exprs='" + tone + "|0.5*" + tone + "':s=" + std::to_string(rate) +
              ":d=0.2\" -c:a aac -f adts '" + file.string() + "'") ||
      !ffmpeg("-i '" + file.string() + "' -f f32le '" + pcm.string() + "'")) {
    return fx;
  }
  fx.units = strip_adts(read_packets(file)->packets);
  std::ifstream in(pcm, std::ios::binary);
  std::vector<float> all;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) all.push_back(v);
  // One unit decodes to 1024 samples in each of two channels, so unit 1 takes floats 2048 to 4095.
  // The bound stops before a block that the file does not hold in full, which can leave decoded
  // shorter than units.
  for (std::size_t u = 0; u < fx.units.size() && (u + 1) * 2048 <= all.size(); ++u) {
    fx.decoded.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(u * 2048),
                            all.begin() + static_cast<std::ptrdiff_t>((u + 1) * 2048));
  }
  return fx;
}

// One running processor with everything it talks to. The constructor starts it; the destructor
// sends Stop and waits for the sessions to end while the members still exist. Members are
// destroyed in reverse order, so log outlives runtime.
struct Stream {
  explicit Stream(AudioOutputConfig output = {}, std::chrono::milliseconds accept_limit = 30s,
                  std::size_t max_bytes = kMaxBufferedBytes) {
    // Port 0 lets the system pick a free port, which has to be read before the listener is moved
    // into the inputs.
    tcp::acceptor listener(runtime.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port = listener.local_endpoint().port();
    BufferedAudioInputs inputs{std::move(listener), stream_key(), output,
                               std::make_shared<RecordingHandler>(recording), asio::ip::make_address("127.0.0.1"),
                               [clock = clock] { return clock->load(); }, accept_limit, max_bytes};
    commands = BufferedAudioProcessor::start(std::move(inputs));
  }
  ~Stream() {
    commands.send(PlayoutCommand{PlayoutCommand::Stop{}});
    eventually([&] { return recording->live_sessions == 0; });
  }
  // Starts playout and waits until the command task has taken the anchor, so
  // the clock is read before the test moves it.
  void anchor(std::uint32_t rtp_time) {
    commands.send(PlayoutCommand{PlayoutCommand::SetAnchor{rtp_time, 1, 0}});
    EXPECT_TRUE(log.wait_for("Playout started"));
  }
  // The frame with this sequence number was the last one sent: flushing it
  // alone, over and over until it is found, shows that every frame before it
  // has been taken in.
  bool flush_marker(std::uint16_t sequence) {
    // Up to 400 tries of 25 ms, about ten seconds. A try made before the frame has arrived matches
    // nothing; the one that succeeds also removes the marker, so callers must leave it out of
    // their block counts.
    for (int attempt = 0; attempt < 400; ++attempt) {
      commands.send(PlayoutCommand{PlayoutCommand::Flush{sequence, sequence}});
      if (log.wait_for("Flushed flushed=1", 25ms)) return true;
    }
    return false;
  }

  StreamLog log{"tidewheel::raop::buffered_audio"};
  Runtime runtime;
  std::shared_ptr<std::atomic<std::uint64_t>> clock = std::make_shared<std::atomic<std::uint64_t>>(kStart);
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
  std::uint16_t port = 0;
  PlayoutSender commands;
};

// Nothing listens on the port any more.
bool port_closed(std::uint16_t port) {
  // Each try uses a fresh socket, since the port may still accept for a moment after Stop. Any
  // connect error counts as closed.
  return eventually([&] {
    asio::io_context io;
    tcp::socket probe(io);
    std::error_code ec;
    probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    return static_cast<bool>(ec);
  });
}

// The first nanosecond at which a frame `ticks` after the anchor is due.
std::uint64_t due_ns(std::uint64_t ticks, std::uint64_t rate) {
  // Adding rate - 1 rounds the division up. For 5434 ticks at 44100 Hz the exact time is about
  // 123,219,954.65 ns, so the result is 123,219,955; rounding down would name a nanosecond at
  // which the frame is not yet due.
  return (ticks * 1'000'000'000ull + rate - 1) / rate;
}

class BufferedAudio : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    aac44_ = new AacFixture(make_aac(*dir_, 44100, "0.4*sin(2*PI*440*t)"));
    aac48_ = new AacFixture(make_aac(*dir_, 48000, "0.3*sin(2*PI*880*t)"));
  }
  static void TearDownTestSuite() {
    delete aac44_;
    delete aac48_;
    delete dir_;
  }
  void SetUp() override {
    // Tests index units 0 to 4 without a check of their own. Since decoded is never longer than
    // units, its size covers both.
    ASSERT_GE(aac44_->decoded.size(), 6u);
    ASSERT_GE(aac48_->decoded.size(), 6u);
  }
  static TempDir* dir_;
  static AacFixture* aac44_;
  static AacFixture* aac48_;
};
TempDir* BufferedAudio::dir_ = nullptr;
AacFixture* BufferedAudio::aac44_ = nullptr;
AacFixture* BufferedAudio::aac48_ = nullptr;

TEST_F(BufferedAudio, ReleasesFramesAtTheirAnchoredTimes) {
  Stream stream;
  const std::uint32_t base = 1'000'000;
  SenderScript script;
  for (std::uint32_t i = 0; i < 5; ++i) script.frame(base + i * 1024, kAac44, aac44_->units[i]);
  AudioSender sender(*dir_, "tcp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(sender.wait_sent());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(stream.recording->init_count(), 0u) << "nothing opens before playout starts";

  // Playout starts a tenth of a second of ticks before the earliest frame.
  stream.anchor(base - 4410);
  for (std::uint64_t i = 0; i < 5; ++i) {
    const std::uint64_t due = due_ns(4410 + 1024 * i, 44100);
    // Frame 1 lies 4410 + 1024 = 5434 ticks in, due at 123,219,955 ns. One nanosecond earlier the
    // count must still be 1, and at that nanosecond it must become 2.
    stream.clock->store(kStart + due - 1);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(stream.recording->total_blocks(), i) << "frame " << i << " held until its time";
    stream.clock->store(kStart + due);
    EXPECT_TRUE(eventually([&] { return stream.recording->total_blocks() == i + 1; })) << "frame " << i;
  }
  // The recorded vectors are read directly from here on, so the mutex is held. The lock is
  // declared after stream and is therefore released before ~Stream waits for the session to end.
  std::lock_guard lock(stream.recording->mutex);
  ASSERT_EQ(stream.recording->inits.size(), 1u);
  EXPECT_EQ(stream.recording->inits[0], (AudioFormat{AudioCodec::Pcm, 32, 2, 44100}));
  std::vector<float> reference;
  for (int i = 0; i < 5; ++i) reference.insert(reference.end(), aac44_->decoded[i].begin(), aac44_->decoded[i].end());
  EXPECT_EQ(stream.recording->samples[0], reference);
}

TEST_F(BufferedAudio, AudioProcessRunsWithoutThePlayoutLock) {
  Stream stream;
  std::atomic<bool> command_applied{false};
  // Inside the application's callback the command task must still get the
  // playout lock: a Flush that matches nothing only logs.
  stream.recording->on_process = [&](std::size_t session, std::size_t call) {
    if (session != 0 || call != 0) return;
    stream.commands.send(PlayoutCommand{PlayoutCommand::Flush{1, 0}});
    command_applied = stream.log.wait_for("Flushed flushed=0", 3s);
  };
  SenderScript script;
  for (std::uint32_t i = 0; i < 3; ++i) script.frame(1000 + i * 1024, kAac44, aac44_->units[i]);
  AudioSender sender(*dir_, "tcp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(sender.wait_sent());
  std::this_thread::sleep_for(100ms);
  stream.anchor(0);
  // Ten seconds is far past the last frame, so a single move of the clock makes all three due.
  stream.clock->store(kStart + 10'000'000'000ull);
  ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() == 3; }));
  EXPECT_TRUE(command_applied);
}

TEST_F(BufferedAudio, SsrcSwitchOpensASessionPerFormat) {
  Stream stream;
  SenderScript script;
  for (std::uint32_t i = 0; i < 3; ++i) script.frame(5000 + i * 1024, kAac44, aac44_->units[i]);
  for (std::uint32_t i = 0; i < 3; ++i) script.frame(5000 + (3 + i) * 1024, kAac48, aac48_->units[i]);
  AudioSender sender(*dir_, "tcp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(sender.wait_sent());
  std::this_thread::sleep_for(100ms);
  stream.anchor(0);
  stream.clock->store(kStart + 10'000'000'000ull);
  ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() == 6; }));
  EXPECT_EQ(stream.log.count("Audio format detected"), 2u);

  std::lock_guard lock(stream.recording->mutex);
  ASSERT_EQ(stream.recording->inits.size(), 2u);
  EXPECT_EQ(stream.recording->inits[0], (AudioFormat{AudioCodec::Pcm, 32, 2, 44100}));
  EXPECT_EQ(stream.recording->inits[1], (AudioFormat{AudioCodec::Pcm, 32, 2, 48000}));
  // Blocks buffered under the first format never reach the second session.
  std::vector<float> first, second;
  for (int i = 0; i < 3; ++i) {
    first.insert(first.end(), aac44_->decoded[i].begin(), aac44_->decoded[i].end());
    second.insert(second.end(), aac48_->decoded[i].begin(), aac48_->decoded[i].end());
  }
  EXPECT_EQ(stream.recording->samples[0], first);
  EXPECT_EQ(stream.recording->samples[1], second);
}

// An ALAC escape frame of 16-bit stereo samples.
std::vector<std::uint8_t> alac_escape_frame(const std::vector<std::int16_t>& interleaved, bool own_count) {
  std::vector<std::uint8_t> out;
  std::size_t used = 0;
  // Writes the bits of a value from the highest down and adds a zero byte whenever the last one is
  // full: put(1, 3) makes the first byte 0x20. The header below takes 23 bits, so without a count
  // the samples start in the last bit of the third byte, and unused bits at the end stay zero.
  auto put = [&](std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0; ++used) {
      if (used % 8 == 0) out.push_back(0);
      if ((value >> i) & 1u) out.back() |= static_cast<std::uint8_t>(0x80u >> (used % 8));
    }
  };
  put(1, 3);
  put(0, 16);
  put(own_count ? 1 : 0, 1);
  put(0, 2);
  put(1, 1);
  // The count is in stereo frames, so {100, -100} gives 1. Without it the decoder goes by its own
  // frame length, and the caller has to pass that many frames, 352 in the test below.
  if (own_count) put(static_cast<std::uint32_t>(interleaved.size() / 2), 32);
  for (std::int16_t s : interleaved) put(static_cast<std::uint16_t>(s), 16);
  return out;
}

TEST_F(BufferedAudio, AlacFormatsUseTheAlacDecoder) {
  AudioOutputConfig output;
  output.max_channels = 1;
  Stream stream(output);
  std::vector<std::int16_t> pcm(352 * 2);
  // A ramp in steps of 977 that wraps around the 16-bit range, so the two channels differ and a
  // copy of just one would fail. The first pair is -32768 and -31791, which mix to about -0.985.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>((i * 977) % 65536 - 32768);
  SenderScript script;
  script.frame(100, kAlac16, alac_escape_frame(pcm, false));
  AudioSender sender(*dir_, "tcp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(sender.wait_sent());
  std::this_thread::sleep_for(100ms);
  stream.anchor(0);
  stream.clock->store(kStart + 10'000'000'000ull);
  ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() == 1; }));
  std::lock_guard lock(stream.recording->mutex);
  EXPECT_EQ(stream.recording->inits[0], (AudioFormat{AudioCodec::Pcm, 32, 1, 44100}));
  // A one-channel output gets a real mix of the two, not stereo samples.
  ASSERT_EQ(stream.recording->samples[0].size(), 352u);
  for (std::size_t i = 0; i < 352; ++i) {
    EXPECT_FLOAT_EQ(stream.recording->samples[0][i], 0.5f * (pcm[2 * i] / 32768.0f + pcm[2 * i + 1] / 32768.0f));
  }
}

TEST_F(BufferedAudio, ConnectionEdgesAndTheEndOfTheStream) {
  Stream stream;
  // Another host is closed unread; the listener stays for the sender.
  const int intruder = connect_from("127.0.0.2", stream.port);
  ASSERT_GE(intruder, 0);
  char byte;
  EXPECT_EQ(::recv(intruder, &byte, 1, 0), 0);
  ::close(intruder);

  const auto release = dir_->path() / "release-end";
  SenderScript script;
  script.raw({0x00, 0x02});                       // an empty body is ignored
  // The two-byte length is big-endian and counts itself: 0x0017 is 23, the 2 length bytes plus 21
  // of body.
  std::vector<std::uint8_t> short_body = {0x00, 0x17};
  short_body.resize(2 + 21, 0x33);                // 21 bytes cannot hold a tag
  script.raw(short_body);
  script.frame(7000, kAac44, aac44_->units[0]);
  // Holds back the end of the stream until the test has seen the frame played; otherwise the end
  // could arrive before playout.
  script.wait_for(release);
  script.raw({0x00, 0x01});                       // a length below 2 ends the stream
  AudioSender sender(*dir_, "tcp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(stream.log.wait_for("Audio decrypt failed"));
  stream.anchor(0);
  stream.clock->store(kStart + 10'000'000'000ull);
  ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() == 1; }));

  std::ofstream(release) << "go";
  EXPECT_TRUE(stream.log.wait_for("Buffered audio receive loop ended"));
  EXPECT_TRUE(stream.log.wait_for("Delivery loop ended"));
  EXPECT_TRUE(eventually([&] { return stream.recording->live_sessions == 0; }));
  EXPECT_EQ(stream.log.count("Buffered audio client connected"), 1u);
  EXPECT_TRUE(stream.recording->errors.empty());
}

TEST_F(BufferedAudio, FlushRemovesAnInclusiveRangeAndStopEndsDelivery) {
  Stream stream;
  const auto frame = alac_escape_frame({100, -100}, true);
  SenderScript script;
  // The sender numbers its frames 0, 1, 2...; a flush names sequence numbers,
  // so a range of timestamps matches nothing.
  for (std::uint32_t ts : {1000u, 2000u, 3000u, 4000u, 5000u}) script.frame(ts, kAlac16, frame);
  // A body too short to open comes last: frames are taken in order, so once it
  // is refused all five are buffered.
  std::vector<std::uint8_t> marker = {0x00, 0x17};
  marker.resize(2 + 21, 0x33);
  script.raw(marker);
  AudioSender sender(*dir_, "tcp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(sender.wait_sent());
  ASSERT_TRUE(stream.log.wait_for("Audio decrypt failed"));
  ASSERT_EQ(stream.log.count("Audio format detected"), 1u);
  stream.commands.send(PlayoutCommand{PlayoutCommand::Flush{4000, 5000}});
  // The range includes both ends, so this removes two frames, those at 2000 and 3000 ticks. The
  // commands before and after it match nothing and give the two flushed=0 lines.
  stream.commands.send(PlayoutCommand{PlayoutCommand::Flush{1, 2}});
  stream.commands.send(PlayoutCommand{PlayoutCommand::Flush{4, 3}});
  ASSERT_TRUE(stream.log.wait_for("Flushed flushed=2"));
  EXPECT_TRUE(eventually([&] { return stream.log.count("Flushed flushed=0") == 2; }));
  stream.anchor(0);
  // Only the frames at 1000 ticks (sequence 0) and 4000 and 5000 (3 and 4) are left. Playout
  // starts a tenth of a second of ticks before the earliest frame.
  stream.clock->store(kStart + due_ns(4410, 44100));
  ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() == 1; }));
  // The frame at 1000 ticks was due at 4410, so this time stands for timestamp 3999. The frames at
  // 2000 and 3000 would have been due at 5410 and 6410, while the one at 4000 needs one tick more.
  stream.clock->store(kStart + due_ns(4410 + 2999, 44100));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(stream.recording->total_blocks(), 1u) << "the frames at 2000 and 3000 ticks were flushed";
  stream.clock->store(kStart + 10'000'000'000ull);
  ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() == 3; }));
  EXPECT_EQ(stream.recording->live_sessions, 1);

  stream.commands.send(PlayoutCommand{PlayoutCommand::Stop{}});
  EXPECT_TRUE(stream.log.wait_for("Delivery loop ended"));
  EXPECT_TRUE(eventually([&] { return stream.recording->live_sessions == 0; }));
}

TEST_F(BufferedAudio, BufferedFramesAreCapped) {
  Stream stream;
  const std::vector<std::int16_t> one = {100, -100};
  const auto frame = alac_escape_frame(one, true);
  SenderScript script;
  for (std::uint32_t i = 0; i < BufferedAudioProcessor::kMaxBufferedFrames + 10; ++i) script.frame(20000 + i, kAlac16, frame);
  AudioSender sender(*dir_, "tcp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(sender.wait_sent(30s));
  ASSERT_TRUE(stream.log.wait_for("Buffered audio frame limit reached"));
  EXPECT_EQ(stream.log.count("Buffered audio frame limit reached"), 1u) << "one warning per overflow";
  stream.anchor(0);
  stream.clock->store(kStart + 100'000'000'000ull);
  EXPECT_TRUE(eventually([&] { return stream.recording->total_blocks() == BufferedAudioProcessor::kMaxBufferedFrames; }));
  // The wait above is met as soon as the count touches the limit, so look again after it has had
  // time to overshoot.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(stream.recording->total_blocks(), BufferedAudioProcessor::kMaxBufferedFrames);
}

TEST(BufferedFlushRange, SerialArithmeticOfSixteenBitSequences) {
  struct Case {
    std::uint16_t sequence;
    std::uint32_t from, until;
    bool flushed;
  };
  // Distances are taken modulo 65536. From 65534 to 1 is 3 steps, so 0, at distance 2, is inside
  // and 2, at distance 4, is outside. From 200 to 100 the distance is -100 as a signed 16-bit
  // number, which makes the range empty.
  const Case cases[] = {
      {100, 100, 200, true},  {200, 100, 200, true},  {99, 100, 200, false},  {201, 100, 200, false},
      {150, 200, 100, false},  // the end before the start: nothing
      {65534, 65534, 1, true}, {65535, 65534, 1, true}, {0, 65534, 1, true},  {1, 65534, 1, true},
      {2, 65534, 1, false},    {65533, 65534, 1, false},
      // Wider counters from the sender compare by their low 16 bits.
      {0, 65534, 65537, true}, {1, 131070, 131073, true}, {2, 131070, 131073, false},
      {7, 7, 7, true},         {7, 8, 7, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_flush_range(c.sequence, c.from, c.until), c.flushed) << c.sequence << " in " << c.from << ".." << c.until;
  }
}

TEST_F(BufferedAudio, FlushAcrossTheSequenceWrap) {
  Stream stream;
  const auto frame = alac_escape_frame({100, -100}, true);
  SenderScript script;
  script.sequence(65533);
  // Sequence numbers 65533, 65534, 65535, 0, 1, 2.
  for (std::uint32_t ts : {1000u, 2000u, 3000u, 4000u, 5000u, 6000u}) script.frame(ts, kAlac16, frame);
  // The marker's number lies well outside 65534 to 1. Seven frames go in, the marker and four
  // others are flushed, and two remain.
  script.sequence(100);
  script.frame(9000, kAlac16, frame);
  AudioSender sender(*dir_, "tcp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(sender.wait_sent());
  ASSERT_TRUE(stream.flush_marker(100));
  stream.commands.send(PlayoutCommand{PlayoutCommand::Flush{65534, 1}});
  ASSERT_TRUE(stream.log.wait_for("Flushed flushed=4"));
  stream.anchor(0);
  stream.clock->store(kStart + 10'000'000'000ull);
  // Waiting for at least two lets a surplus block show up as a wrong count below and not as a
  // timeout.
  ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() >= 2; }));
  EXPECT_EQ(stream.recording->total_blocks(), 2u) << "only 65533 and 2 are left";
}

TEST_F(BufferedAudio, StopClosesTheConnectionAndTheListener) {
  Stream stream;
  // Connects but sends nothing, so Stop has to end a connection that is waiting for data.
  Client client(stream.port);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(stream.log.wait_for("Buffered audio client connected"));
  stream.commands.send(PlayoutCommand{PlayoutCommand::Stop{}});
  bool closed = false;
  client.read_until_closed(10s, &closed);
  EXPECT_TRUE(closed) << "the sender's connection is closed, so nothing more is taken in";
  EXPECT_TRUE(stream.log.wait_for("Delivery loop ended"));
  EXPECT_TRUE(port_closed(stream.port));

  // A stream whose sender never came closes its port on Stop too.
  Stream idle;
  idle.commands.send(PlayoutCommand{PlayoutCommand::Stop{}});
  EXPECT_TRUE(idle.log.wait_for("Delivery loop ended"));
  EXPECT_TRUE(port_closed(idle.port));
}

TEST_F(BufferedAudio, ASenderThatNeverConnectsIsGivenUp) {
  Stream stream({}, 200ms);
  EXPECT_TRUE(stream.log.wait_for("Buffered audio accept timed out"));
  EXPECT_TRUE(stream.log.wait_for("Delivery loop ended"));
  EXPECT_TRUE(port_closed(stream.port));
  EXPECT_TRUE(stream.recording->errors.empty()) << "a sender that does not come is no failure of ours";
}

TEST_F(BufferedAudio, BufferedBytesAreCapped) {
  const auto frame = alac_escape_frame({100, -100}, true);  // one stereo frame: 8 bytes decoded
  // Room for 10 * 2 * 4 = 80 bytes, which is ten decoded frames; the limit counts the decoded size
  // and not the bytes on the wire.
  Stream stream({}, 30s, 10 * 2 * sizeof(float));
  SenderScript script;
  for (std::uint32_t i = 0; i < 20; ++i) script.frame(30000 + i, kAlac16, frame);
  // Replacing a kept frame costs nothing, so this one is taken in at the limit.
  script.sequence(100);
  script.frame(30000, kAlac16, frame);
  AudioSender sender(*dir_, "tcp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(sender.wait_sent());
  ASSERT_TRUE(stream.flush_marker(100));
  EXPECT_EQ(stream.log.count("Buffered audio frame limit reached"), 1u);
  stream.anchor(0);
  stream.clock->store(kStart + 100'000'000'000ull);
  ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() >= 9; }));
  EXPECT_EQ(stream.recording->total_blocks(), 9u) << "ten were kept, the one replaced by the marker was flushed";
}

}  // namespace
}  // namespace tidewheel::raop
