#include "raop/event_channel.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/address.hpp"
#include "support/loopback.hpp"
#include "support/tools.hpp"

namespace tidewheel::raop {
namespace {

using namespace tw_test;
using asio::ip::tcp;

Bytes test_secret() {
  Bytes s(32);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i + 1);
  return s;
}

// The sender's side: writes with the key the receiver reads with, and back.
crypto::EncryptedChannel sender_channel() {
  return *crypto::EncryptedChannel::create(test_secret(), "Events-Salt", "Events-Read-Encryption-Key", "Events-Salt",
                                           "Events-Write-Encryption-Key");
}

std::string read_frame(int fd) {
  std::string out;
  auto read_n = [&](std::size_t n) {
    while (n > 0) {
      char buf[2048];
      const auto got = ::recv(fd, buf, std::min(n, sizeof buf), 0);
      if (got <= 0) return false;
      out.append(buf, static_cast<std::size_t>(got));
      n -= static_cast<std::size_t>(got);
    }
    return true;
  };
  if (!read_n(2)) return out;
  const std::size_t n = static_cast<std::uint8_t>(out[0]) | (static_cast<std::uint8_t>(out[1]) << 8);
  read_n(n + 16);
  return out;
}

struct Channel {
  Channel() {
    listener.emplace(runtime.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port = listener->local_endpoint().port();
    auto [s, r] = util::make_unbounded_channel<Bytes>(runtime.executor());
    sender = s;
    receiver = std::move(r);
  }
  void spawn() {
    closer = spawn_event_channel(std::move(*listener), *crypto::EncryptedChannel::events(test_secret()),
                                 std::move(receiver), asio::ip::make_address("127.0.0.1"), EventChannelKind::Session);
  }
  Runtime runtime;
  ListenerCloser closer;  // as the control connection holds it
  std::optional<tcp::acceptor> listener;
  std::uint16_t port = 0;
  EventSender sender;
  EventReceiver receiver;
};

TEST(EventChannel, DeliversTheQueuedMessageToTheSessionPeerOnly) {
  Channel c;
  ASSERT_TRUE(c.sender.send(bytes_of("POST /command RTSP/1.0\r\n\r\n")));
  c.spawn();

  // Another host (127.0.0.2 is another address on loopback) gets nothing.
  const int stranger = connect_from("127.0.0.2", c.port);
  ASSERT_GE(stranger, 0);
  const int peer = connect_from("127.0.0.1", c.port);
  ASSERT_GE(peer, 0);
  auto sender = sender_channel();
  auto message = sender.read.decrypt(bytes_of(read_frame(peer)));
  ASSERT_TRUE(message);
  EXPECT_EQ(text_of(message->plaintext), "POST /command RTSP/1.0\r\n\r\n");

  // The stranger's connection was closed without a byte.
  char byte;
  EXPECT_EQ(::recv(stranger, &byte, 1, 0), 0);
  ::close(stranger);

  // What the sender sends is taken in; later messages still go out in order.
  auto hello = sender.write.encrypt(bytes_of("hello"));
  ASSERT_TRUE(hello);
  ASSERT_EQ(::send(peer, hello->data(), hello->size(), 0), static_cast<ssize_t>(hello->size()));
  ASSERT_TRUE(c.sender.send(bytes_of("second")));
  auto second = sender.read.decrypt(bytes_of(read_frame(peer)));
  ASSERT_TRUE(second);
  EXPECT_EQ(text_of(second->plaintext), "second");
  ::close(peer);
}

TEST(EventChannel, GarbageIsDroppedAndSendingGoesOn) {
  Channel c;
  c.spawn();
  const int peer = connect_from("127.0.0.1", c.port);
  ASSERT_GE(peer, 0);
  const std::string garbage(8192, '\x7f');
  for (int i = 0; i < 16; ++i) ASSERT_EQ(::send(peer, garbage.data(), garbage.size(), 0), 8192);
  ASSERT_TRUE(c.sender.send(bytes_of("still here")));
  auto sender = sender_channel();
  auto message = sender.read.decrypt(bytes_of(read_frame(peer)));
  ASSERT_TRUE(message);
  EXPECT_EQ(text_of(message->plaintext), "still here");
  ::close(peer);
}

TEST(EventInbound, KeepsNothingAfterAFrameFailsToDecrypt) {
  auto channel = *crypto::EncryptedChannel::events(test_secret());
  EventInbound inbound(std::move(channel.read));
  auto sender = sender_channel();
  auto good = sender.write.encrypt(bytes_of("ok"));
  EXPECT_EQ(text_of(inbound.on_bytes(*good)), "ok");
  // A frame header announcing 0x7f7f bytes: incomplete, so held for now.
  const Bytes garbage(4096, 0x7f);
  inbound.on_bytes(garbage);
  EXPECT_EQ(inbound.pending_size(), 4096u);
  for (int i = 0; i < 64; ++i) inbound.on_bytes(garbage);
  EXPECT_TRUE(inbound.failed());
  EXPECT_EQ(inbound.pending_size(), 0u);
  // Even a well-formed frame is ignored now: the stream is out of step.
  auto later = sender.write.encrypt(bytes_of("late"));
  EXPECT_TRUE(inbound.on_bytes(*later).empty());
  EXPECT_EQ(inbound.pending_size(), 0u);
}

TEST(SameHost, TreatsIpv4MappedAddressesAsTheirIpv4Address) {
  using asio::ip::make_address;
  EXPECT_TRUE(net::same_host(make_address("::ffff:127.0.0.1"), make_address("127.0.0.1")));
  EXPECT_TRUE(net::same_host(make_address("192.0.2.1"), make_address("::ffff:192.0.2.1")));
  EXPECT_FALSE(net::same_host(make_address("::ffff:127.0.0.2"), make_address("127.0.0.1")));
  EXPECT_FALSE(net::same_host(make_address("::1"), make_address("127.0.0.1")));
}

}  // namespace
}  // namespace tidewheel::raop
