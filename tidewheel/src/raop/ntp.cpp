#include "raop/ntp.hpp"

#include <atomic>
#include <memory>

#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "net/address.hpp"
#include "util/log.hpp"

namespace tidewheel::raop::ntp {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::ntp");
  return log;
}

constexpr std::uint64_t kUnixToNtp = 2208988800ULL;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

void put_u64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

std::string endpoint_text(const udp::endpoint& ep) {
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

asio::awaitable<void> responder(std::shared_ptr<udp::socket> owner, std::shared_ptr<std::atomic<bool>> stopped,
                                udp::endpoint remote, Clock clock) {
  udp::socket& socket = *owner;
  using namespace asio::experimental::awaitable_operators;
  auto now = [&] { return ntp_timestamp(clock ? clock() : std::chrono::system_clock::now()); };
  auto send_request = [&]() -> asio::awaitable<void> {
    const Datagram request = build_request(now());
    co_await socket.async_send_to(asio::buffer(request), remote, kTuple);
  };
  const bool active = remote.port() != 0;
  asio::steady_timer timer(socket.get_executor());
  if (active) {
    logger()->debug("NTP: sending initial timing requests remote_timing={}", endpoint_text(remote));
    for (int i = 0; i < 3; ++i) {
      co_await send_request();
      timer.expires_after(100ms);
      co_await timer.async_wait(kTuple);
    }
  }
  std::array<std::uint8_t, 128> buffer{};
  bool warned = false;
  for (;;) {
    udp::endpoint from;
    timer.expires_after(3s);
    auto outcome = co_await (socket.async_receive_from(asio::buffer(buffer), from, kTuple) ||
                             timer.async_wait(kTuple));
    if (stopped->load()) break;
    if (outcome.index() == 1) {
      if (active) co_await send_request();
      continue;
    }
    const auto [ec, n] = std::get<0>(outcome);
    if (ec) break;
    // Timing requests are answered for the session's sender only: anyone else
    // could use the socket as a reflector.
    if (!net::same_host(from.address(), remote.address())) {
      if (!warned) logger()->warn("NTP: ignoring timing datagrams from another host from={}", endpoint_text(from));
      warned = true;
      continue;
    }
    if (const auto reply = build_reply(buffer.data(), n, now())) {
      co_await socket.async_send_to(asio::buffer(*reply), from, kTuple);
    }
  }
  std::error_code ignored;
  socket.close(ignored);
}

}  // namespace

std::uint64_t ntp_timestamp(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch.count() < 0) return kUnixToNtp << 32;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs).count();
  const std::uint64_t seconds = (static_cast<std::uint64_t>(secs.count()) + kUnixToNtp) & 0xFFFFFFFFULL;
  const std::uint64_t fraction = (static_cast<std::uint64_t>(nanos) << 32) / 1000000000ULL;
  return (seconds << 32) | fraction;
}

Datagram build_request(std::uint64_t now) {
  Datagram d{};
  d[0] = 0x80;
  d[1] = 0xD2;
  d[3] = 0x07;
  put_u64(d.data() + 24, now);
  return d;
}

std::optional<Datagram> build_reply(const std::uint8_t* data, std::size_t size, std::uint64_t now) {
  if (size < 32 || (data[1] & 0x7F) != 0x52) return std::nullopt;
  Datagram d{};
  d[0] = data[0];
  d[1] = 0xD3;
  std::copy(data + 2, data + 8, d.begin() + 2);     // sequence number and RTP timestamp
  std::copy(data + 24, data + 32, d.begin() + 8);   // origin: the request's transmit time
  put_u64(d.data() + 16, now);
  put_u64(d.data() + 24, now);
  return d;
}

std::function<void()> spawn_ntp_responder(udp::socket socket, udp::endpoint remote_timing, Clock clock) {
  auto strand = asio::make_strand(socket.get_executor());
  auto owner = std::make_shared<udp::socket>(std::move(socket));
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  asio::co_spawn(strand, responder(owner, stopped, remote_timing, std::move(clock)), asio::detached);
  return [owner, stopped, strand]() {
    stopped->store(true);
    asio::post(strand, [owner]() {
      std::error_code ignored;
      owner->close(ignored);
    });
  };
}

}  // namespace tidewheel::raop::ntp
