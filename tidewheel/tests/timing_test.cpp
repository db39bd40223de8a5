/*
 * Checks the NTP timing exchange and the PTP decoder and sink. Timestamps and datagram layouts are
 * compared with fixed inputs, without any network. The responder and sink tests run on a Runtime
 * with real sockets, and the 5-second limits in the responder tests turn a missing answer or an
 * unclosed socket into a failure instead of a hang.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "net/ptp.hpp"
#include "raop/ntp.hpp"
#include "support/loopback.hpp"
#include "support/tools.hpp"

namespace tidewheel {
namespace {

using namespace tw_test;
using namespace std::chrono;
using namespace std::chrono_literals;

// The high 32 bits count seconds from 1900, 2208988800 of them up to 1970, and the low 32 bits
// hold the fraction, so half a second is 0x80000000. Adding 2085978496 seconds to 1970 gives
// exactly 2^32, and the seconds read 0 again.
TEST(NtpTimestamp, CountsFrom1900WithABinaryFraction) {
  const system_clock::time_point epoch{};
  EXPECT_EQ(raop::ntp::ntp_timestamp(epoch), 2208988800ULL << 32);
  EXPECT_EQ(raop::ntp::ntp_timestamp(epoch + seconds(1) + milliseconds(500)), ((2208988801ULL) << 32) | 0x80000000ULL);
  // Before 1970 the clock reads as 1970.
  EXPECT_EQ(raop::ntp::ntp_timestamp(epoch - seconds(5)), 2208988800ULL << 32);
  // Seconds wrap at 32 bits (early 2036).
  EXPECT_EQ(raop::ntp::ntp_timestamp(epoch + seconds(2085978496)) >> 32, 0u);
}

TEST(NtpDatagram, RequestAndReplyLayout) {
  const std::uint64_t now = 0x0102030405060708ULL;
  const auto request = raop::ntp::build_request(now);
  // 32 bytes: type 0xd2 in the second byte, and three 8-byte times of which only the last, the
  // sending time, is filled in.
  EXPECT_EQ(to_hex(request), "80d20007" "00000000" "0000000000000000" "0000000000000000" "0102030405060708");

  std::vector<std::uint8_t> incoming = hex("80d2 1234 aabbccdd 1111111111111111 2222222222222222 3333333333333333");
  incoming.push_back(0xEE);  // bytes after the first 32 are not looked at
  const auto reply = raop::ntp::build_reply(incoming.data(), incoming.size(), now);
  ASSERT_TRUE(reply);
  // The reply keeps bytes 2 to 7 of the request, moves its last time (the 33 bytes) into the first
  // slot, and puts now in the other two.
  EXPECT_EQ(to_hex(*reply), "80d31234" "aabbccdd" "3333333333333333" "0102030405060708" "0102030405060708");
}

TEST(NtpDatagram, AnswersOnlyTimingRequests) {
  struct Case {
    std::size_t size;
    std::uint8_t type_byte;
    bool answered;
  };
  // 0xD2 and 0x52 differ only in the top bit, and both count as requests. 0xD3 and 0x53 are the
  // reply type, which must not be answered in turn; 31 bytes is one short of a datagram.
  const Case cases[] = {{32, 0xD2, true}, {32, 0x52, true}, {31, 0xD2, false}, {32, 0xD3, false}, {32, 0x53, false}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> d(c.size, 0);
    d[0] = 0x80;
    d[1] = c.type_byte;
    EXPECT_EQ(raop::ntp::build_reply(d.data(), d.size(), 1).has_value(), c.answered) << int(c.type_byte) << " " << c.size;
  }
}

// Binds to a port the system picks, since sin_port stays 0. The receive timeout makes a lost
// answer end in an error after 5 seconds; the caller closes the descriptor.
int udp_socket_on(const char* address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &a.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

TEST(NtpResponder, AnswersTheSenderAndIgnoresOtherHosts) {
  Runtime runtime;
  asio::ip::udp::socket socket(runtime.executor(), asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = socket.local_endpoint().port();
  const auto fixed = system_clock::time_point{} + seconds(100);
  // Timing port 0: the sender named none, so the task sends nothing unasked.
  raop::ntp::spawn_ntp_responder(std::move(socket), asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
                                 [fixed] { return fixed; });

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  auto request = raop::ntp::build_request(0x1122334455667788ULL);

  const int stranger = udp_socket_on("127.0.0.2");
  const int sender = udp_socket_on("127.0.0.1");
  ASSERT_EQ(::sendto(stranger, request.data(), 32, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 32);
  ASSERT_EQ(::sendto(sender, request.data(), 32, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 32);
  std::uint8_t reply[64];
  ASSERT_EQ(::recv(sender, reply, sizeof reply, 0), 32);
  EXPECT_EQ(reply[1], 0xD3);
  EXPECT_EQ(to_hex(std::vector<std::uint8_t>(reply + 8, reply + 16)), "1122334455667788");
  // 100 seconds after 1970 is 2208988900, or 0x83aa7ee4, with a zero fraction.
  EXPECT_EQ(to_hex(std::vector<std::uint8_t>(reply + 16, reply + 24)), "83aa7ee400000000");
  // The stranger's datagram came first and the task answers in order, so an
  // answer to it would already be there.
  EXPECT_EQ(::recv(stranger, reply, sizeof reply, MSG_DONTWAIT), -1);
  ::close(stranger);
  ::close(sender);
}

// Tests a port by binding to it on the same address the responder uses; the probe socket closes on
// return, so a free port stays free.
bool udp_port_free(std::uint16_t port) {
  asio::io_context io;
  asio::ip::udp::socket probe(io, asio::ip::udp::v4());
  std::error_code ec;
  probe.bind(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

// The responder is stopped at three different points, and its port must become free each time. In
// the last two cases, receiving a datagram first proves that the exchange has got as far as the
// case wants.
TEST(NtpResponder, StopClosesTheSocketWhereverTheExchangeWaits) {
  enum class At { AtOnce, AfterAnAnswer, BetweenItsFirstRequests };
  for (const At at : {At::AtOnce, At::AfterAnAnswer, At::BetweenItsFirstRequests}) {
    SCOPED_TRACE(static_cast<int>(at));
    Runtime runtime;
    const int sender = udp_socket_on("127.0.0.1");
    sockaddr_in own{};
    socklen_t own_size = sizeof own;
    ::getsockname(sender, reinterpret_cast<sockaddr*>(&own), &own_size);
    // Only the last case names a timing port, so that requests are sent unasked.
    const std::uint16_t remote_port = at == At::BetweenItsFirstRequests ? ntohs(own.sin_port) : 0;
    asio::ip::udp::socket socket(runtime.executor(), asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto port = socket.local_endpoint().port();
    const auto stop = raop::ntp::spawn_ntp_responder(
        std::move(socket), asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), remote_port));

    std::uint8_t datagram[64];
    if (at == At::AfterAnAnswer) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
      const auto request = raop::ntp::build_request(1);
      ASSERT_EQ(::sendto(sender, request.data(), 32, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 32);
      ASSERT_EQ(::recv(sender, datagram, sizeof datagram, 0), 32);
    } else if (at == At::BetweenItsFirstRequests) {
      // The first of its three requests, 100 ms apart: the stop finds it waiting to send the next.
      ASSERT_EQ(::recv(sender, datagram, sizeof datagram, 0), 32);
      EXPECT_EQ(datagram[1], 0xD2);
    }
    stop();
    // The socket may close some time after stop returns, so the port is polled instead of checked
    // once.
    const auto deadline = steady_clock::now() + 5s;
    while (!udp_port_free(port) && steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(udp_port_free(port)) << "the stopped exchange still holds its socket";
    ::close(sender);
  }
}

// Bytes the requested size has no room for are left out, which lets the tests ask for truncated
// messages. Type 8 gives a first byte of 0x18, so the decoder must mask off the high half.
std::vector<std::uint8_t> ptp(std::uint8_t type, std::size_t size) {
  std::vector<std::uint8_t> d(size, 0);
  if (size > 0) d[0] = static_cast<std::uint8_t>(0x10 | type);  // transportSpecific in the high bits
  if (size > 4) d[4] = 3;
  return d;
}

TEST(PtpDecode, NamesTypesAndReadsDetailsOnlyWhenLongEnough) {
  struct Case {
    std::uint8_t type;
    const char* name;
  };
  const Case names[] = {{0, "Sync"},      {1, "Delay_Req"}, {2, "?"},         {8, "Follow_Up"}, {9, "Delay_Resp"},
                        {10, "?"},        {11, "Announce"}, {12, "Signaling"}, {13, "Management"}, {15, "?"}};
  for (const auto& c : names) {
    // 44 bytes are enough for the type and domain, but too few for the details of types 8 and 11,
    // hence neither is set.
    const auto s = net::ptp::decode(ptp(c.type, 44));
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.raw_type, c.type);
    EXPECT_EQ(s.domain, 3);
    EXPECT_FALSE(s.follow_up || s.announce);
  }
  const auto empty = net::ptp::decode({});
  EXPECT_EQ(empty.name, "?");
  EXPECT_EQ(empty.raw_type, 255);
  // Four bytes end just before the domain byte at index 4, so it reads as 0.
  EXPECT_EQ(net::ptp::decode(ptp(0, 4)).domain, 0);

  auto follow_up = ptp(8, 54);
  const auto correction = hex("ffff fffffffe ffff");  // -65537 in units of 2^-16 ns
  std::copy(correction.begin(), correction.end(), follow_up.begin() + 8);
  const auto clock = hex("0011 2233 4455 6677");
  std::copy(clock.begin(), clock.end(), follow_up.begin() + 20);
  const auto origin = hex("000000000002 00000005");  // 2 s and 5 ns
  std::copy(origin.begin(), origin.end(), follow_up.begin() + 34);
  const auto s = net::ptp::decode(follow_up);
  ASSERT_TRUE(s.follow_up);
  // -65537 / 65536 is just below -1 and is cut toward zero; rounding down would give -2. The
  // origin time then becomes 2000000005 - 1.
  EXPECT_EQ(s.follow_up->correction_ns, -1);
  EXPECT_EQ(s.follow_up->origin_ns, 2000000004);
  EXPECT_EQ(s.follow_up->clock_id, "0011223344556677");

  EXPECT_FALSE(net::ptp::decode(ptp(11, 63)).announce);
  auto announce = ptp(11, 64);
  // Index 27 is the last of the eight clock id bytes that start at 20.
  announce[27] = 0xAB;
  const auto a = net::ptp::decode(announce);
  ASSERT_TRUE(a.announce);
  EXPECT_EQ(a.announce->clock_id, "00000000000000ab");
}

TEST(PtpSink, SkipsAPortItCannotBindAndDisablesOnRequest) {
  Runtime runtime;
  // A port taken by another socket of the same kind cannot be bound again.
  asio::ip::udp::socket taken(runtime.executor(), asio::ip::udp::endpoint(asio::ip::address_v6::any(), 0));
  const auto busy = taken.local_endpoint().port();
  // The result counts the bound ports: busy is skipped, and port 0 lets the system choose, which
  // leaves 1.
  EXPECT_EQ(net::ptp::spawn_ptp_sink_on(runtime.executor(), {busy, 0}), 1u);

  ::setenv("TIDEWHEEL_NO_PTP", "", 1);
  EXPECT_TRUE(net::ptp::env_is_set("TIDEWHEEL_NO_PTP"));
  EXPECT_EQ(net::ptp::spawn_ptp_sink(runtime.executor()), 0u);
  ::setenv("TIDEWHEEL_NO_PTP", "\xff", 1);
  EXPECT_FALSE(net::ptp::env_is_set("TIDEWHEEL_NO_PTP"));
  ::unsetenv("TIDEWHEEL_NO_PTP");
  EXPECT_FALSE(net::ptp::env_is_set("TIDEWHEEL_NO_PTP"));
}

}  // namespace
}  // namespace tidewheel
