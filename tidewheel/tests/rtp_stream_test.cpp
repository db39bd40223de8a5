// The RTP audio stream over real sockets on loopback: a test sender plays an
// ALAC stream made by ffmpeg over UDP (reordered, with a loss that the control
// socket resends) and over TCP, and what reaches the application is compared
// with ffmpeg's own decode.
#include "raop/rtp_stream.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/write.hpp>

#include <fcntl.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/alac_fixture.hpp"
#include "support/audio_streams.hpp"

namespace tidewheel::raop {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using asio::ip::udp;
using tw_test::rtp_packet;

// What the stream handed to the application, shared by the test body and by the Handler and
// Session that the stream drives. Each audio_init appends one entry to all four vectors, so a
// session's index is the same in every one of them. The fields are read and written under mutex,
// and changed is notified after a delivery or a flush.
struct Delivered {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<AudioFormat> formats;
  std::vector<std::vector<float>> samples;  // per session
  // The sample count of each audio_process call, so that a test can tell three deliveries of 200
  // from one of 600.
  std::vector<std::vector<std::size_t>> blocks;
  std::vector<int> flushes;
  // While set, a delivery waits before it returns: the stream's strand is held
  // in the middle of a packet.
  bool hold = false;

  // The predicate runs with mutex held, so it must not call anything that locks it again, such as
  // RtpStreamTest::total(). On timeout the result is the predicate's last value: false means the
  // state was not reached within the limit.
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, done);
  }
};

class Session final : public AudioSession {
 public:
  Session(std::shared_ptr<Delivered> d, std::size_t index) : d_(std::move(d)), index_(index) {}
  // Stores the samples and notifies before it looks at hold, so a waiting test sees the delivery
  // even while this call is still blocked.
  void audio_process(std::span<const float> samples) override {
    std::unique_lock lock(d_->mutex);
    d_->samples[index_].insert(d_->samples[index_].end(), samples.begin(), samples.end());
    d_->blocks[index_].push_back(samples.size());
    d_->changed.notify_all();
    // Waiting releases the mutex, so the test can still inspect the record. With hold false this
    // returns at once; once blocked, it needs hold cleared and then a notify_all.
    d_->changed.wait(lock, [&] { return !d_->hold; });
  }
  void audio_flush() override {
    std::lock_guard lock(d_->mutex);
    ++d_->flushes[index_];
    d_->changed.notify_all();
  }

 private:
  std::shared_ptr<Delivered> d_;
  std::size_t index_;
};

class Handler final : public AudioHandler {
 public:
  explicit Handler(std::shared_ptr<Delivered> d) : d_(std::move(d)) {}
  // The method is const, yet it can record because the state sits behind the shared pointer. The
  // four vectors grow under one lock, so no reader sees a session that has a format but no sample
  // list.
  std::unique_ptr<AudioSession> audio_init(AudioFormat format) const override {
    std::lock_guard lock(d_->mutex);
    d_->formats.push_back(format);
    d_->samples.emplace_back();
    d_->blocks.emplace_back();
    d_->flushes.push_back(0);
    // The index is taken after the push and still under the lock: the first session gets 0, and
    // the one made by a restart gets 1.
    return std::make_unique<Session>(d_, d_->formats.size() - 1);
  }

 private:
  std::shared_ptr<Delivered> d_;
};

// Runs the stream's io_context on its own thread while the test body acts as the sender on
// blocking sockets. The two sides meet in delivered_.
class RtpStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the guard, run() would find no work and return before make() has created a stream.
    work_.emplace(asio::make_work_guard(io_));
    thread_ = std::thread([this] { io_.run(); });
  }
  // The stream goes first, while the loop still runs, so that handlers cancelled by its
  // destruction have 50 ms to finish. The thread must be joined before the fixture dies, because
  // destroying a joinable std::thread terminates the process.
  void TearDown() override {
    stream_.reset();
    work_.reset();
    std::this_thread::sleep_for(50ms);
    io_.stop();
    thread_.join();
  }

  // Builds the stream that the fixture owns; the reference holds until TearDown or another make().
  // Raw L16 tests pass no fmtp, while the ALAC tests pass the decoder parameters that come with
  // the fixture.
  RaopRtpStream& make(const std::string& rtpmap, std::optional<std::string> fmtp, AudioOutputConfig output = {}) {
    RtpStreamConfig config;
    config.remote = "IN IP4 127.0.0.1";
    config.rtpmap = rtpmap;
    config.fmtp = std::move(fmtp);
    config.output = output;
    // The test senders use ports picked by the system and are still accepted, so it is the address
    // here that has to match, not port 50000.
    config.sender_addr = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 50000);
    config.local_ip = asio::ip::make_address("127.0.0.1");
    stream_ = RaopRtpStream::create(io_.get_executor(), std::make_shared<Handler>(delivered_), config);
    EXPECT_NE(stream_, nullptr);
    return *stream_;
  }

  // A session that does not exist yet counts as zero samples. This takes the lock itself, so a
  // test must not call it while holding delivered_->mutex.
  std::size_t total(std::size_t session = 0) {
    std::lock_guard lock(delivered_->mutex);
    return session < delivered_->samples.size() ? delivered_->samples[session].size() : 0;
  }
  // Succeeds on n samples or more, so tests that need an exact count compare the size again
  // afterwards.
  bool wait_total(std::size_t n, std::size_t session = 0) {
    return delivered_->wait([&] { return session < delivered_->samples.size() && delivered_->samples[session].size() >= n; });
  }

  // Declared first and so destroyed last: the work guard and the stream below both refer to it.
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::shared_ptr<Delivered> delivered_ = std::make_shared<Delivered>();
  std::unique_ptr<RaopRtpStream> stream_;
};

// Sends datagrams from a chosen loopback address.
class UdpSender {
 public:
  explicit UdpSender(const char* from = "127.0.0.1") : socket_(io_, udp::endpoint(asio::ip::make_address(from), 0)) {}
  void send(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    socket_.send_to(asio::buffer(bytes), udp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }

 private:
  asio::io_context io_;
  udp::socket socket_;
};

// Wraps a complete RTP packet, its own header included, behind a four-byte control header. The
// result belongs on the control port, not the data port.
std::vector<std::uint8_t> resend(const std::vector<std::uint8_t>& packet) {
  std::vector<std::uint8_t> d = {0x80, 0xD6, 0x00, 0x01};
  d.insert(d.end(), packet.begin(), packet.end());
  return d;
}

const char* kAlacMap = "96 AppleLossless";

TEST_F(RtpStreamTest, UdpReorderedAndResentPacketsGiveTheReferenceDecode) {
  tw_test::TempDir dir;
  const auto fixture = tw_test::make_alac_fixture(dir, 16, 2, 1.0);
  ASSERT_TRUE(fixture.has_value());
  // The first five packets are placed by hand below, and the rest must still hold enough to carry
  // the stream past the gap.
  ASSERT_GE(fixture->packets.size(), 8u);
  auto& stream = make(kAlacMap, fixture->fmtp);
  // The second argument is the sender's control port. Being nonzero, it makes the stream wait for
  // a lost packet rather than fill the gap at once. Nothing in this test listens on 6001; the
  // resend below is sent unasked.
  const auto ports = stream.start(true, 6001, 0);
  ASSERT_TRUE(ports.ok());
  EXPECT_NE(ports->control, 0);
  EXPECT_NE(ports->timing, 0);
  EXPECT_NE(ports->data, 0);
  EXPECT_NE(ports->control, ports->timing);
  EXPECT_NE(ports->timing, ports->data);
  {
    std::lock_guard lock(delivered_->mutex);
    ASSERT_EQ(delivered_->formats.size(), 1u);
    EXPECT_EQ(delivered_->formats[0], (AudioFormat{AudioCodec::Pcm, 32, 2, 44100}));
  }

  // Packets 0, 1 and 2 get 65533, 65534 and 65535, and packet 3 gets 0. The packet that goes
  // missing is thus the first one after the wrap, so gap handling and wrapping are tested
  // together.
  const std::uint16_t base = 65533;  // the sequence wraps inside the stream
  std::vector<std::vector<std::uint8_t>> packets;
  for (std::size_t i = 0; i < fixture->packets.size(); ++i) {
    packets.push_back(rtp_packet(static_cast<std::uint16_t>(base + i), static_cast<std::uint32_t>(i * 4096),
                                 fixture->packets[i]));
  }
  UdpSender sender;
  // 0, 2, 1 (reordered), 3 lost for now, 4, a sync packet, the resend of 3, then the rest.
  sender.send(ports->data, packets[0]);
  sender.send(ports->data, packets[2]);
  sender.send(ports->data, packets[1]);
  // Waiting here fixes the state before the gap: 0, 1 and 2 are out, in order, before 4 arrives
  // and reveals that 3 is missing.
  ASSERT_TRUE(wait_total(fixture->packet_samples[0] + fixture->packet_samples[1] + fixture->packet_samples[2]));
  sender.send(ports->data, packets[4]);
  // Twenty bytes, mostly zero. It goes to the control socket ahead of the resend, to show that a
  // control packet of another type does not get in the way.
  std::vector<std::uint8_t> sync = {0x90, 0xD4, 0x00, 0x07};
  sync.resize(20, 0);
  sender.send(ports->control, sync);
  sender.send(ports->control, resend(packets[3]));
  // Absence can only be checked by giving a wrong delivery time to show up. Packets 3 and 4 have
  // both arrived by now, yet the total must stand still.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(total(), fixture->packet_samples[0] + fixture->packet_samples[1] + fixture->packet_samples[2])
      << "a resent packet goes out only with the next data packet";
  // An RTP header takes 12 bytes, so 11 cannot hold one.
  sender.send(ports->data, std::vector<std::uint8_t>(11, 0x80));  // too short: changes nothing
  // Packet 5 is the data packet that lets 3 and 4 out ahead of it.
  for (std::size_t i = 5; i < packets.size(); ++i) sender.send(ports->data, packets[i]);
  ASSERT_TRUE(wait_total(fixture->reference.size()));
  std::lock_guard lock(delivered_->mutex);
  const auto& got = delivered_->samples[0];
  ASSERT_EQ(got.size(), fixture->reference.size());
  // ALAC is lossless, so the samples are compared for exact equality, without a tolerance.
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], fixture->reference[i]) << i;
  // One block per packet shows that the gap was not also played as silence and that the resent
  // packet was not played twice.
  EXPECT_EQ(delivered_->blocks[0].size(), packets.size());
}

TEST_F(RtpStreamTest, WithoutControlPortALostPacketIsSilenceAtOnce) {
  auto& stream = make("96 L16/44100/2", std::nullopt);
  // Control port 0 means that no resend can be asked for, so waiting for the missing packet would
  // gain nothing.
  const auto ports = stream.start(true, 0, 0);
  ASSERT_TRUE(ports.ok());
  UdpSender sender;
  // 400 bytes are 200 samples of 16 bits, or 100 stereo frames.
  const std::vector<std::uint8_t> frames(400, 0x11);
  sender.send(ports->data, rtp_packet(10, 0, frames));
  ASSERT_TRUE(wait_total(200));
  sender.send(ports->data, rtp_packet(12, 0, frames));
  // Sequence number 11 is skipped. Its place is taken by a block as long as its neighbours, so the
  // total goes from 200 to 600, with samples 200 to 399 silent.
  ASSERT_TRUE(wait_total(600));
  std::lock_guard lock(delivered_->mutex);
  EXPECT_EQ(delivered_->blocks[0], (std::vector<std::size_t>{200, 200, 200}));
  for (std::size_t i = 200; i < 400; ++i) ASSERT_EQ(delivered_->samples[0][i], 0.0f);
  // The payload of packet 12 starts right behind the silence, at its proper place.
  EXPECT_NE(delivered_->samples[0][400], 0.0f);
}

TEST_F(RtpStreamTest, OutputChannelCapDownMixesToMono) {
  tw_test::TempDir dir;
  const auto fixture = tw_test::make_alac_fixture(dir, 24, 2, 0.3);
  ASSERT_TRUE(fixture.has_value());
  AudioOutputConfig output;
  // The cap is lower than the two channels of the source, which forces the mix.
  output.max_channels = 1;
  auto& stream = make(kAlacMap, fixture->fmtp, output);
  const auto ports = stream.start(true, 0, 0);
  ASSERT_TRUE(ports.ok());
  UdpSender sender;
  for (std::size_t i = 0; i < fixture->packets.size(); ++i) {
    sender.send(ports->data, rtp_packet(static_cast<std::uint16_t>(i), 0, fixture->packets[i]));
  }
  // Two interleaved source samples become one, so half of the reference count is expected.
  ASSERT_TRUE(wait_total(fixture->reference.size() / 2));
  std::lock_guard lock(delivered_->mutex);
  EXPECT_EQ(delivered_->formats[0], (AudioFormat{AudioCodec::Pcm, 32, 1, 44100}));
  const auto& got = delivered_->samples[0];
  ASSERT_EQ(got.size(), fixture->reference.size() / 2);
  for (std::size_t f = 0; f < got.size(); ++f) {
    const float mean = (fixture->reference[2 * f] + fixture->reference[2 * f + 1]) / 2.0f;
    // The mix is floating-point arithmetic, so a small tolerance replaces the exact comparison of
    // the plain decode.
    ASSERT_NEAR(got[f], mean, 1e-6f) << f;
  }
}

TEST_F(RtpStreamTest, OutputRateResamplesAndAnnouncesIt) {
  AudioOutputConfig output;
  output.sample_rate = 48000;
  auto& stream = make("96 L16/44100/2", std::nullopt, output);
  const auto ports = stream.start(true, 0, 0);
  ASSERT_TRUE(ports.ok());
  UdpSender sender;
  // 1408 bytes are 352 stereo frames of 16 bits, and 100 such packets make 35200 frames.
  std::vector<std::uint8_t> payload(1408);
  // L16 is big-endian, so this sets the high byte: each sample is 0x2000, or 8192, a constant
  // level at a quarter of full scale.
  for (std::size_t i = 0; i + 1 < payload.size(); i += 2) payload[i] = 0x20;
  for (std::uint16_t s = 0; s < 100; ++s) {
    sender.send(ports->data, rtp_packet(s, 0, payload));
    if (s % 8 == 7) std::this_thread::sleep_for(5ms);  // within the socket's receive buffer
  }
  // 35200 frames at 44100 Hz are about 38313 at 48000, less what the filter holds back.
  EXPECT_TRUE(wait_total(2 * 37000)) << total();
  std::lock_guard lock(delivered_->mutex);
  EXPECT_EQ(delivered_->formats[0], (AudioFormat{AudioCodec::Pcm, 32, 2, 48000}));
  // 35200 * 48000 / 44100 is 38312.7 to 38313 frames, so more than 38313 would mean that audio was
  // invented. The lower bound above leaves about 1300 frames for the filter.
  EXPECT_LE(delivered_->samples[0].size(), 2u * 38313);
}

TEST_F(RtpStreamTest, FlushWaitsForItsSequenceNumber) {
  auto& stream = make("96 L16/44100/2", std::nullopt);
  // The control port matters here: without one a gap becomes silence at once, and the gap between
  // 50 and 98 could then spoil the exact count of 40.
  const auto ports = stream.start(true, 6001, 0);
  ASSERT_TRUE(ports.ok());
  UdpSender sender;
  const std::vector<std::uint8_t> frames(40, 0x22);
  sender.send(ports->data, rtp_packet(50, 0, frames));
  ASSERT_TRUE(wait_total(20));
  // The call itself does not empty anything yet; it names the packet at which the flush takes
  // effect.
  stream.flush(100);
  sender.send(ports->data, rtp_packet(98, 0, frames));
  sender.send(ports->data, rtp_packet(99, 0, frames));
  sender.send(ports->data, rtp_packet(100, 0, frames));
  // 20 samples from packet 50 and 20 from packet 100. Packets 98 and 99 lie before the flush point
  // and add nothing.
  ASSERT_TRUE(wait_total(40));
  // wait_total is content with 40 or more, so late extra samples or a second flush get time to
  // appear before the exact checks.
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(delivered_->mutex);
  EXPECT_EQ(delivered_->flushes[0], 1);
  EXPECT_EQ(delivered_->samples[0].size(), 40u) << "98 and 99 are late";
}

// Tries to bind a probe socket to the port. The probe closes on return and so does not keep the
// port itself. Any bind error counts as not free.
bool udp_port_free(std::uint16_t port) {
  asio::io_context io;
  udp::socket probe(io, udp::v4());
  std::error_code ec;
  probe.bind(udp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

// Polls, for conditions that nobody signals through Delivered::changed. The condition is tested
// before the deadline, so it is checked at least once, and the call can overrun the limit by one
// pause and one check.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(RtpStreamTest, StopEndsReceivingAndTimingAndARestartResetsTheRing) {
  auto& stream = make("96 L16/44100/2", std::nullopt);
  const auto first = stream.start(true, 6001, 0);
  ASSERT_TRUE(first.ok());
  UdpSender sender;
  const std::vector<std::uint8_t> frames(40, 0x22);
  // The stop comes while the stream is still in the middle of its last packet:
  // the stopped task goes on from there, and must leave the reset to the next start.
  {
    std::lock_guard lock(delivered_->mutex);
    delivered_->hold = true;
  }
  sender.send(first->data, rtp_packet(1000, 0, frames));
  // Returns although the delivery has not: audio_process records its samples before it blocks on
  // hold.
  ASSERT_TRUE(wait_total(20));
  // Called while the delivery is still blocked. stop() must therefore not wait for that packet to
  // finish, since hold is cleared only after it returns.
  stream.stop();
  {
    std::lock_guard lock(delivered_->mutex);
    delivered_->hold = false;
  }
  // Needed to wake the blocked delivery; changing hold alone does not do it.
  delivered_->changed.notify_all();
  // Every socket of the stopped stream is closed, the timing socket included.
  for (const auto port : {first->data, first->control, first->timing}) {
    // The sockets close some time after stop() returns, once the held task can run on, hence the
    // polling.
    EXPECT_TRUE(wait_until([port] { return udp_port_free(port); })) << "port " << port << " still bound";
  }
  // 1001 directly follows the last packet played, so a stream still receiving would take it at
  // once.
  sender.send(first->data, rtp_packet(1001, 0, frames));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(total(), 20u);

  // Starting again calls audio_init again, so the second run reports to session 1 and session 0
  // must stay as it was.
  const auto second = stream.start(true, 6001, 0);
  ASSERT_TRUE(second.ok());
  sender.send(second->data, rtp_packet(7, 0, frames));  // far behind 1000: only a reset takes it
  ASSERT_TRUE(wait_total(20, 1));
  std::lock_guard lock(delivered_->mutex);
  EXPECT_EQ(delivered_->formats.size(), 2u);
  EXPECT_EQ(delivered_->flushes[0], 0) << "the stopped stream took the restart's reset";
  // The restart's reset reaches the new session as exactly one flush.
  EXPECT_EQ(delivered_->flushes[1], 1);
}

TEST_F(RtpStreamTest, PacketsFromAnotherHostAreIgnored) {
  auto& stream = make("96 L16/44100/2", std::nullopt);
  const auto ports = stream.start(true, 0, 0);
  ASSERT_TRUE(ports.ok());
  UdpSender stranger("127.0.0.2");
  const std::vector<std::uint8_t> frames(40, 0x22);
  // Correct in everything but its source address, so that address is the one reason to drop it.
  stranger.send(ports->data, rtp_packet(1, 0, frames));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(total(), 0u);
  UdpSender sender;
  sender.send(ports->data, rtp_packet(2, 0, frames));
  // Shows that the stream was receiving all along and that the earlier zero did not come from a
  // dead socket.
  EXPECT_TRUE(wait_total(20));
}

// Builds an RTSP interleaved frame: a dollar sign, the channel, the length as two bytes with the
// high one first, then the packet. A packet of 52 bytes gets the length bytes 0x00 0x34.
std::vector<std::uint8_t> interleaved(std::uint8_t channel, const std::vector<std::uint8_t>& packet) {
  std::vector<std::uint8_t> f = {'$', channel, static_cast<std::uint8_t>(packet.size() >> 8),
                                 static_cast<std::uint8_t>(packet.size())};
  f.insert(f.end(), packet.begin(), packet.end());
  return f;
}

TEST_F(RtpStreamTest, TcpFramesPlayInArrivalOrderAsTheReferenceDecode) {
  tw_test::TempDir dir;
  const auto fixture = tw_test::make_alac_fixture(dir, 16, 2, 0.6);
  ASSERT_TRUE(fixture.has_value());
  auto& stream = make(kAlacMap, fixture->fmtp);
  // False selects TCP. Both of the sender's side ports are given, yet the stream must report 0 for
  // its own: over TCP it opens just the data port.
  const auto ports = stream.start(false, 6001, 6002);
  ASSERT_TRUE(ports.ok());
  EXPECT_EQ(ports->control, 0);
  EXPECT_EQ(ports->timing, 0);
  ASSERT_NE(ports->data, 0);

  // A connection from another host is refused; the sender's own is served.
  asio::io_context io;
  tcp::socket stranger(io);
  stranger.open(tcp::v4());
  // Binding before connecting picks the source address; otherwise the system would choose it.
  stranger.bind(tcp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
  // The kernel can complete the handshake before the stream sees the peer's address, so a refusal
  // shows as missing samples and not as a failed connect.
  stranger.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), ports->data));
  asio::write(stranger, asio::buffer(interleaved(0, rtp_packet(1, 0, fixture->packets[0]))));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(total(), 0u);

  tcp::socket sender(io);
  sender.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), ports->data));
  // The stray dollar sign is followed directly by the one that opens the next frame, so the reader
  // must not take it for a frame start and swallow the real one.
  std::vector<std::uint8_t> bytes = {'x', 'y', '$'};                       // noise before the first frame
  const auto skipped = interleaved(1, std::vector<std::uint8_t>(16, 'z'));  // channel 1 is not a frame
  bytes.insert(bytes.end(), skipped.begin(), skipped.end());
  for (std::size_t i = 0; i < fixture->packets.size(); ++i) {
    // Sequence numbers out of order do not matter: the ring numbers frames itself.
    const auto frame = interleaved(0, rtp_packet(static_cast<std::uint16_t>(900 - i * 7), 0, fixture->packets[i]));
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  // Written in small pieces so that frames straddle reads.
  for (std::size_t at = 0; at < bytes.size(); at += 1000) {
    asio::write(sender, asio::buffer(bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at)));
  }
  ASSERT_TRUE(wait_total(fixture->reference.size()));
  std::lock_guard lock(delivered_->mutex);
  const auto& got = delivered_->samples[0];
  ASSERT_EQ(got.size(), fixture->reference.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], fixture->reference[i]) << i;
}

TEST_F(RtpStreamTest, TcpFrameLimits) {
  tw_test::StreamLog log("tidewheel::raop::rtp");
  auto& stream = make("96 L16/44100/1", std::nullopt);
  const auto ports = stream.start(false, 0, 0);
  ASSERT_TRUE(ports.ok());
  asio::io_context io;
  tcp::socket sender(io);
  sender.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), ports->data));
  // 32768 bytes is the largest frame taken: 12 header bytes and 16378 samples.
  std::vector<std::uint8_t> payload(32756, 0);
  payload[0] = 0x10;
  asio::write(sender, asio::buffer(interleaved(0, rtp_packet(1, 0, payload))));
  ASSERT_TRUE(wait_total(16378));
  // The length field reads 0x8001, or 32769, one byte over the limit. No body follows, so the
  // stream has to decide from the length alone.
  std::vector<std::uint8_t> too_long = {'$', 0, 0x80, 0x01};
  asio::write(sender, asio::buffer(too_long));
  EXPECT_TRUE(log.wait_for("TCP RTP frame exceeded maximum size, closing"));
  // The stream closed the connection.
  std::array<std::uint8_t, 1> one{};
  std::error_code ec;
  // Blocks until the peer closes. End of file and a reset both set the error, and either one
  // proves the close.
  sender.read_some(asio::buffer(one), ec);
  EXPECT_TRUE(ec);
}

// Descriptors of this process whose TCP socket is bound to the local port.
std::vector<int> tcp_descriptors_on(std::uint16_t port) {
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // The local column is address:port in hexadecimal, so 0100007F:1F90 is port 8080. The listener
    // and the accepted connection share that port; the test's own client has it in the remote
    // column and is left out.
    if (std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port) inodes.insert(inode);
  }
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    // The error_code overload lets an entry that cannot be read be skipped instead of throwing.
    if (ec || !target.starts_with("socket:[")) continue;
    // Takes the inode out of the link text: for socket:[12345], 14 characters long, substr(8, 5)
    // gives 12345.
    if (inodes.count(target.substr(8, target.size() - 9))) found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

TEST_F(RtpStreamTest, TheSendersTcpConnectionIsClosedOnExec) {
  auto& stream = make("96 L16/44100/2", std::nullopt);
  const auto ports = stream.start(false, 0, 0);
  ASSERT_TRUE(ports.ok());
  asio::io_context io;
  tcp::socket sender(io);
  sender.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), ports->data));
  asio::write(sender, asio::buffer(interleaved(0, rtp_packet(1, 0, std::vector<std::uint8_t>(40, 0x22)))));
  ASSERT_TRUE(wait_total(20));  // the connection was taken
  const auto descriptors = tcp_descriptors_on(ports->data);
  ASSERT_FALSE(descriptors.empty());
  // A program started by exec must not inherit these sockets, or it would keep the port and the
  // connection open after the stream closes them.
  for (const int fd : descriptors) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
}

TEST(RtpStreamCreate, RefusesWhatTheRingCannotPlay) {
  // This context is never run: create() must decide from the configuration alone.
  asio::io_context io;
  auto handler = std::make_shared<Handler>(std::make_shared<Delivered>());
  RtpStreamConfig config;
  config.rtpmap = "96 mpeg4-generic/44100/2";
  EXPECT_EQ(RaopRtpStream::create(io.get_executor(), handler, config), nullptr);
  config.rtpmap = "96 AppleLossless";
  // The rtpmap names neither rate nor channel count; the 2 and the final 44100 in this line are
  // the values expected below.
  config.fmtp = "96 352 0 16 40 10 14 2 255 0 0 44100";
  const auto stream = RaopRtpStream::create(io.get_executor(), handler, config);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->sample_rate(), 44100u);
  EXPECT_EQ(stream->channels(), 2);
}

TEST(RtpStreamCreate, RemoteAddressBytes) {
  EXPECT_EQ(remote_addr_bytes("192.168.1.2"), (Bytes{192, 168, 1, 2}));
  EXPECT_EQ(remote_addr_bytes("IP6 ::1").size(), 16u);
  EXPECT_EQ(remote_addr_bytes("IP6 ::1").back(), 1);
  // The full connection-line form with IN in front is not parsed and gives no bytes, just like an
  // empty string.
  EXPECT_TRUE(remote_addr_bytes("IN IP4 1.2.3.4").empty());
  EXPECT_TRUE(remote_addr_bytes("").empty());
}

}  // namespace
}  // namespace tidewheel::raop
