// The mirroring stream over loopback: packet kinds, the one keystream across
// video payloads, the size and time limits, who may connect and back-pressure.
#include "raop/video_stream.hpp"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>

#include <asio/ip/tcp.hpp>

#include "crypto/video_key.hpp"
#include "support/loopback.hpp"
#include "support/mirror.hpp"
#include "support/tools.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define TW_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested rather than joined with the test above, since a preprocessor that lacks __has_feature
// could not parse the call in the same condition.
#define TW_TEST_ASAN 1
#endif
#endif
#ifdef TW_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace tidewheel::raop {
namespace {

// Bytes the process holds on its heap, from whichever allocator is in use.
std::size_t heap_in_use() {
#ifdef TW_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

using namespace tw_test;
using asio::ip::tcp;
using Tag = PacketKind::Tag;

// Bytes 0x30 to 0x3F. The Python command below spells out the same range, so the two must change
// together.
std::array<std::uint8_t, 16> test_secret() {
  std::array<std::uint8_t, 16> s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(0x30 + i);
  return s;
}
constexpr std::uint64_t kStreamId = 7265;

// One mirroring stream with its sender on loopback. The constructor binds a port chosen by the
// system, spawns the stream with a RecordingSession that writes to log, and builds the sender's
// cipher from the same key and IV. Members are destroyed in reverse order: the client and the
// closer go before the runtime, and capture, declared first, outlasts them all and can still take
// late log lines.
struct Stream {
  explicit Stream(video_stream::Limits limits = {}, bool connect_now = true) {
    tcp::acceptor listener(runtime.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Read before the listener is moved into spawn, after which it can no longer be asked.
    port = listener.local_endpoint().port();
    auto key_iv = crypto::derive_stream_key_iv(test_secret(), kStreamId);
    closer = video_stream::spawn(std::move(listener), std::make_unique<RecordingSession>(log),
                                 *crypto::VideoCipher::create(key_iv), asio::ip::make_address("127.0.0.1"), limits);
    sender_cipher = std::make_unique<SenderCipher>(key_iv.key.data(), key_iv.iv.data());
    if (connect_now) client = std::make_unique<Client>(port);
  }
  // Sends one packet; video payloads are encrypted on the way.
  bool send(std::uint8_t type, std::uint64_t timestamp, std::vector<std::uint8_t> payload, std::uint8_t byte5 = 0) {
    auto wire = mirror_header(static_cast<std::uint32_t>(payload.size()), type, timestamp, byte5);
    // The cipher keeps its position between calls, so packets must go out in the order they are
    // sent here. The payload is a by-value copy, which leaves the caller's plain bytes intact for
    // comparison.
    if (type == 0) sender_cipher->apply(payload);
    wire.insert(wire.end(), payload.begin(), payload.end());
    return client->send(wire);
  }
  bool ended() { return eventually([&] { return log->ends.load() > 0; }, 10s); }

  CapturedLog capture{"tidewheel::raop::video_stream"};
  std::shared_ptr<VideoLog> log = std::make_shared<VideoLog>();
  Runtime runtime;
  ListenerCloser closer;  // as the control connection holds it
  std::uint16_t port = 0;
  std::unique_ptr<SenderCipher> sender_cipher;
  std::unique_ptr<Client> client;
};

// Test bytes that can be generated again from size and seed. The sum wraps at 256, and as 7 is odd
// the sequence repeats only after 256 bytes.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

TEST(VideoStream, ClassifiesByTheTypeByte) {
  // The explicit length is needed because the text starts with zero bytes, where a plain C string
  // would end.
  const std::vector<std::uint8_t> hvc = bytes_of(std::string_view("\x00\x00\x00\x01hvc1rest", 12));
  // Here "hvc1" starts at byte 3 instead of 4 and the payload is 7 bytes long, so it has to count
  // as avcC.
  const std::vector<std::uint8_t> short_hvc = bytes_of(std::string_view("\x00\x00\x00hvc1", 7));
  struct Case {
    std::uint8_t type;
    std::vector<std::uint8_t> payload;
    PacketKind kind;
  };
  const Case cases[] = {
      {0, {1, 2, 3}, PacketKind::payload()}, {1, hvc, PacketKind::hvcc()},      {1, short_hvc, PacketKind::avcc()},
      {1, {1, 0x64}, PacketKind::avcc()},    {5, {1}, PacketKind::plist()},     {2, {1}, PacketKind::other(2)},
      {255, {1}, PacketKind::other(255)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(video_stream::classify(c.type, c.payload), c.kind) << int(c.type);
  }
}

TEST(VideoStream, KeyAndIvAgreeWithPythonsSha512) {
  const auto secret = test_secret();
  // The largest 64-bit id, 20 decimal digits, would show an id formatted as a signed number or cut
  // to 32 bits.
  const auto derived = crypto::derive_stream_key_iv(secret, 18446744073709551615ull);
  // The id is hashed as decimal text between the label and the secret. 32 hex digits are the first
  // 16 bytes of each digest, and print adds the newline expected below.
  const auto python = run_command(
      "python3 -c \"import hashlib,sys; s=bytes(range(0x30,0x40)); i=b'18446744073709551615';"
      "print(hashlib.sha512(b'AirPlayStreamKey'+i+s).hexdigest()[:32]+hashlib.sha512(b'AirPlayStreamIV'+i+s).hexdigest()[:32])\"");
  ASSERT_EQ(python.status, 0);
  EXPECT_EQ(to_hex(derived.key.bytes) + to_hex(derived.iv.bytes) + "\n", python.output);
}

TEST(VideoStream, CipherRunsOnAcrossCallsOfAnySize) {
  // NIST SP 800-38A F.5.1 (CTR-AES128), decrypted in uneven pieces.
  crypto::StreamKeyIv key_iv;
  const auto key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  const auto iv = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  std::copy(key.begin(), key.end(), key_iv.key.bytes.begin());
  std::copy(iv.begin(), iv.end(), key_iv.iv.bytes.begin());
  const auto ciphertext = hex(
      "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
      "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee");
  const auto plaintext = hex(
      "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  // Each list adds up to 64. The cuts fall inside a 16-byte block, as at 10 or 20, and on its
  // edge, as at 10 + 6 or 1 + 15, so an unused rest of a keystream block must carry over to the
  // next call.
  for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{64}, {10, 6, 48}, {20, 30, 14}, {1, 15, 17, 31}}) {
    // A new cipher for each list, because decrypting moves the keystream on and it must start at
    // the IV again.
    auto cipher = *crypto::VideoCipher::create(key_iv);
    auto data = ciphertext;
    std::size_t at = 0;
    for (const auto n : pieces) {
      ASSERT_TRUE(cipher.decrypt(std::span(data).subspan(at, n)));
      at += n;
    }
    EXPECT_EQ(data, plaintext) << pieces.size();
  }
}

TEST(VideoStream, DeliversEveryKindInOrderWithOneKeystreamOverVideoOnly) {
  Stream s;
  ASSERT_TRUE(s.client->connected());
  struct Sent {
    std::uint8_t type;
    std::uint64_t ts;
    std::vector<std::uint8_t> data;
    std::uint8_t byte5 = 0;
  };
  // The video payloads of 10, 6, 20 and 30 bytes use the keystream from offsets 0, 10, 16 and 36.
  // If a packet of another type moved it on, the video after that packet would decrypt wrongly.
  // The nonzero byte5 values must not change the kind.
  const std::vector<Sent> sent = {
      {1, 11, pattern(40, 1)},         {0, 12, pattern(10, 2)},      {5, 13, bytes_of("bplist00 sender")},
      {0, 14, pattern(6, 3), 0x7F},   {0, 0, {}},                   {2, 15, pattern(3, 4), 0x01},
      {0, 16, pattern(20, 5)},         {0, 17, pattern(30, 6)},     {1, 18, bytes_of(std::string_view("\x00\x00\x00\x01hvc1....", 12))},
  };
  for (const auto& p : sent) ASSERT_TRUE(s.send(p.type, p.ts, p.data, p.byte5));
  // Nine packets are sent and eight delivered, the empty one being left out.
  ASSERT_TRUE(eventually([&] { return s.log->count() == sent.size() - 1; }));
  std::lock_guard lock(s.log->mutex);
  // Counts delivered packets separately, since the loop also passes the empty packet, which has no
  // entry in the log.
  std::size_t i = 0;
  for (const auto& p : sent) {
    if (p.data.empty()) continue;  // an empty packet delivers nothing
    const auto kind = video_stream::classify(p.type, p.data);
    const SeenPacket expected{static_cast<std::uint8_t>(kind.tag()), kind.code(), p.ts, p.data};
    EXPECT_EQ(s.log->packets[i], expected) << "packet " << i;
    ++i;
  }
}

TEST(VideoStream, ClosingBetweenPacketsEndsWithEofOnce) {
  Stream s;
  ASSERT_TRUE(s.send(1, 1, pattern(12, 9)));
  ASSERT_TRUE(s.send(0, 2, pattern(100, 9)));
  // Waits for both packets before closing, so that the totals in the log line are settled: 12 +
  // 100 = 112 bytes.
  ASSERT_TRUE(eventually([&] { return s.log->count() == 2; }));
  s.client->close();
  ASSERT_TRUE(s.ended());
  // Waiting for the release first means that a second end call made on the way there would show in
  // the count below.
  EXPECT_TRUE(eventually([&] { return s.log->released.load() == 1; }));
  EXPECT_EQ(s.log->ends.load(), 1);
  EXPECT_TRUE(s.capture.contains("Video stream ended reason=eof packets=2 bytes=112")) << s.capture.text();
}

TEST(VideoStream, ThirtyTwoMebibytesAreReadAndOneByteMoreEndsTheStream) {
  Stream s;
  const std::size_t limit = video_stream::kMaxPayload;
  std::vector<std::uint8_t> big(limit);
  // Marks one byte in every 4096 with the low bits of its block number, which is enough to notice
  // blocks that are lost or swapped.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<std::uint8_t>(i >> 12);
  ASSERT_TRUE(s.send(0, 99, big));
  ASSERT_TRUE(eventually([&] { return s.log->count() == 1; }, 30s));
  {
    std::lock_guard lock(s.log->mutex);
    EXPECT_EQ(s.log->packets[0].data, big);
  }
  // The header alone is sent: the size must be refused from the announcement, without waiting for
  // any payload. The totals below still count the first packet, 33554432 bytes.
  ASSERT_TRUE(s.client->send(mirror_header(limit + 1, 0, 100)));
  ASSERT_TRUE(s.ended());
  EXPECT_EQ(s.log->count(), 1u);
  EXPECT_TRUE(s.capture.contains("Video payload exceeds maximum allowed size payload_len=33554433"));
  EXPECT_TRUE(s.capture.contains("reason=payload_too_large packets=1 bytes=33554432")) << s.capture.text();
}

TEST(VideoStream, AnnouncedSizeIsNotAllocatedBeforeItArrives) {
  // Taken before the stream exists, so the 8 MiB margin also has to cover what the runtime, the
  // client and the log allocate.
  const auto before = heap_in_use();
  Stream s;
  ASSERT_TRUE(s.client->send(mirror_header(video_stream::kMaxPayload, 0, 1)));
  ASSERT_TRUE(s.client->send(pattern(1000, 1)));
  // Nothing is delivered that could be waited for, so a pause gives the receiver time to read the
  // header and the 1000 bytes.
  std::this_thread::sleep_for(300ms);
  const auto during = heap_in_use();
  EXPECT_LT(during, before + 8 * 1024 * 1024) << "announced 32 MiB, sent 1000 bytes";
  s.client->close();
  ASSERT_TRUE(s.ended());
  // A payload cut off by the close counts neither as a packet nor towards the bytes.
  EXPECT_TRUE(s.capture.contains("reason=eof packets=0 bytes=0"));
}

TEST(VideoStream, AStalledHeaderOrPayloadTimesOut) {
  for (const bool partial_payload : {false, true}) {
    // The first limit bounds the wait for data, the second the wait for a connection. Keeping the
    // second at 30 s makes sure that the 300 ms limit is the one that ends the stream.
    Stream s(video_stream::Limits{std::chrono::milliseconds(300), std::chrono::milliseconds(30000)});
    if (partial_payload) {
      ASSERT_TRUE(s.client->send(mirror_header(100, 0, 1)));
      // 50 of the 100 announced bytes; in the other round the client connects and sends nothing at
      // all.
      ASSERT_TRUE(s.client->send(pattern(50, 1)));
    }
    ASSERT_TRUE(s.ended()) << partial_payload;
    EXPECT_EQ(s.log->ends.load(), 1);
    EXPECT_TRUE(s.capture.contains("reason=timeout packets=0")) << s.capture.text();
  }
}

TEST(VideoStream, NobodyConnectingReleasesTheSessionUnused) {
  // The limits the other way round, with no client, so the wait for a connection is what runs out.
  Stream s(video_stream::Limits{std::chrono::milliseconds(30000), std::chrono::milliseconds(300)}, false);
  ASSERT_TRUE(eventually([&] { return s.log->released.load() == 1; }));
  // A session that never had a sender is released without on_video_end.
  EXPECT_EQ(s.log->ends.load(), 0);
  EXPECT_EQ(s.log->count(), 0u);
  EXPECT_TRUE(s.capture.contains("Video stream accept timed out"));
  Client late(s.port);
  EXPECT_FALSE(late.connected()) << "the port is closed once the stream gave up";
}

TEST(VideoStream, OnlyTheSendersHostIsServed) {
  Stream s({}, false);
  const int stranger = connect_from("127.0.0.2", s.port);
  ASSERT_GE(stranger, 0);
  const auto wire = mirror_header(3, 1, 5);
  ASSERT_EQ(::send(stranger, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
  char byte;
  // Either result means closed: 0 for an orderly end, -1 for a reset, which can happen when a
  // socket is closed with unread data.
  EXPECT_LE(::recv(stranger, &byte, 1, 0), 0) << "closed by the receiver";
  ::close(stranger);
  // The refused connection must not use up the listener: the expected host can still connect, and
  // its packet is the only one in the log.
  s.client = std::make_unique<Client>(s.port);
  ASSERT_TRUE(s.send(1, 5, {1, 2, 3}));
  ASSERT_TRUE(eventually([&] { return s.log->count() == 1; }));
  EXPECT_TRUE(s.capture.contains("Video stream connection from another host refused addr=127.0.0.2:"));
  EXPECT_EQ(s.log->ends.load(), 0);
}

// A session that keeps every packet it is given, as an application may.
class KeepingSession final : public VideoSession {
 public:
  explicit KeepingSession(std::shared_ptr<std::vector<VideoPacket>> kept, std::shared_ptr<std::mutex> mutex)
      : kept_(std::move(kept)), mutex_(std::move(mutex)) {}
  void on_video(VideoPacket) override {}
  asio::awaitable<void> on_video_async(VideoPacket packet) override {
    // There is no co_await while the mutex is held, so the coroutine cannot be suspended with the
    // lock taken.
    std::lock_guard lock(*mutex_);
    kept_->push_back(std::move(packet));
    co_return;
  }
  void on_video_end() override {}

 private:
  std::shared_ptr<std::vector<VideoPacket>> kept_;
  std::shared_ptr<std::mutex> mutex_;
};

TEST(VideoStream, APacketTheSessionKeepsIsNeverReadIntoAgain) {
  Runtime runtime;
  tcp::acceptor listener(runtime.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = listener.local_endpoint().port();
  // Decryption happens in the receiver, so the test encrypts with the same key and IV and later
  // compares with the plain pattern.
  const auto key_iv = crypto::derive_stream_key_iv(test_secret(), kStreamId);
  auto kept = std::make_shared<std::vector<VideoPacket>>();
  auto mutex = std::make_shared<std::mutex>();
  ListenerCloser closer = video_stream::spawn(std::move(listener), std::make_unique<KeepingSession>(kept, mutex),
                                              *crypto::VideoCipher::create(key_iv), asio::ip::make_address("127.0.0.1"), {});
  SenderCipher cipher(key_iv.key.data(), key_iv.iv.data());
  Client client(port);
  ASSERT_TRUE(client.connected());
  // Shrinking and growing, so that a reused buffer would show through in either direction.
  const std::vector<std::size_t> sizes = {300, 40, 300, 5000, 12};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // A seed per packet tells the contents apart: had packet 1 been read into the buffer of packet
    // 0, the first 40 bytes kept for packet 0 would follow seed 2 instead of 1.
    auto payload = pattern(sizes[i], static_cast<std::uint8_t>(i + 1));
    cipher.apply(payload);
    auto wire = mirror_header(static_cast<std::uint32_t>(payload.size()), 0, i);
    wire.insert(wire.end(), payload.begin(), payload.end());
    ASSERT_TRUE(client.send(wire));
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(*mutex);
    return kept->size() == sizes.size();
  }));
  // Declared last and so released first, before the client, the closer and the runtime are
  // destroyed.
  std::lock_guard lock(*mutex);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto& data = (*kept)[i].data;
    EXPECT_EQ(std::vector<std::uint8_t>(data.data(), data.data() + data.size()), pattern(sizes[i], static_cast<std::uint8_t>(i + 1)))
        << "packet " << i;
  }
}

TEST(VideoStream, ASlowSessionHoldsTheSenderBack) {
  Stream s({}, false);
  // Closed before anyone connects, so that even the first packet finds the session waiting.
  s.log->gate_open = false;
  const int fd = connect_from("127.0.0.1", s.port);
  ASSERT_GE(fd, 0);
  const std::size_t packet = 256 * 1024;
  const std::size_t total = 64 * 1024 * 1024;
  // Type 2 is not encrypted, so the same bytes can be sent over and over; a video packet would
  // need fresh keystream each time.
  std::vector<std::uint8_t> wire = mirror_header(packet, 2, 1);
  const auto payload = pattern(packet, 1);
  wire.insert(wire.end(), payload.begin(), payload.end());
  // The sender writes without blocking until the connection takes no more.
  std::size_t written = 0;
  int idle = 0;
  // Gives up after 25 refusals in a row, about 500 ms without progress; any accepted byte starts
  // the count again.
  while (written < total && idle < 25) {
    // A send may take part of a packet. The remainder is the place within the current copy where
    // the next send must go on, or the framing would break.
    const std::size_t at = written % wire.size();
    const ssize_t n = ::send(fd, wire.data() + at, wire.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      idle = 0;
    } else {
      ++idle;
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_LT(written, total) << "64 MiB went into buffers while the session took nothing";
  EXPECT_LE(s.log->count(), 1u) << "nothing is read ahead of the session";
  s.log->gate_open = true;
  // Only whole packets can arrive. The division drops the last one if it was cut short when the
  // sender stopped.
  EXPECT_TRUE(eventually([&] { return s.log->count() == written / wire.size(); }, 20s));
  ::close(fd);
  ASSERT_TRUE(s.ended());
}

}  // namespace
}  // namespace tidewheel::raop
