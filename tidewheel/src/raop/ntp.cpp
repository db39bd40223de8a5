#include "raop/ntp.hpp"

#include <memory>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/buffer.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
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

// The exchange's one way out besides a receive error: its task was cancelled,
// which ends whatever it waits for with operation_aborted.
bool aborted(const std::error_code& ec) { return ec == asio::error::operation_aborted; }

// The responder's parent: owns the socket and closes it once the exchange is over.
asio::awaitable<void> responder_task(udp::socket socket, udp::endpoint remote, Clock clock) {
  try {
    co_await run_exchange(socket, remote, std::move(clock));
  } catch (const std::exception& e) {
    // Cancelled between two waits: the next wait reports it by this error.
    logger()->debug("NTP: exchange ended: {}", e.what());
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

asio::awaitable<void> run_exchange(udp::socket& socket, udp::endpoint remote, Clock clock) {
  using namespace asio::experimental::awaitable_operators;
  auto now = [&] { return ntp_timestamp(clock ? clock() : std::chrono::system_clock::now()); };
  auto send_request = [&]() -> asio::awaitable<std::error_code> {
    const Datagram request = build_request(now());
    const auto [ec, n] = co_await socket.async_send_to(asio::buffer(request), remote, kTuple);
    co_return ec;
  };
  const bool active = remote.port() != 0;
  asio::steady_timer timer(socket.get_executor());
  if (active) {
    logger()->debug("NTP: sending initial timing requests remote_timing={}", endpoint_text(remote));
    for (int i = 0; i < 3; ++i) {
      if (aborted(co_await send_request())) co_return;
      timer.expires_after(100ms);
      const auto [ec] = co_await timer.async_wait(kTuple);
      if (aborted(ec)) co_return;
    }
  }
  std::array<std::uint8_t, 128> buffer{};
  bool warned = false;
  for (;;) {
    udp::endpoint from;
    timer.expires_after(3s);
    auto outcome = co_await (socket.async_receive_from(asio::buffer(buffer), from, kTuple) ||
                             timer.async_wait(kTuple));
    if (outcome.index() == 1) {
      // The timer is cancelled only with the exchange.
      if (aborted(std::get<0>(std::get<1>(outcome)))) co_return;
      if (active && aborted(co_await send_request())) co_return;
      continue;
    }
    const auto [ec, n] = std::get<0>(outcome);
    if (ec) co_return;
    // Timing requests are answered for the session's sender only: anyone else
    // could use the socket as a reflector.
    if (!net::same_host(from.address(), remote.address())) {
      if (!warned) logger()->warn("NTP: ignoring timing datagrams from another host from={}", endpoint_text(from));
      warned = true;
      continue;
    }
    if (const auto reply = build_reply(buffer.data(), n, now())) {
      const auto [send_ec, sent] = co_await socket.async_send_to(asio::buffer(*reply), from, kTuple);
      if (aborted(send_ec)) co_return;
    }
  }
}

std::function<void()> spawn_ntp_responder(udp::socket socket, udp::endpoint remote_timing, Clock clock) {
  auto strand = asio::make_strand(socket.get_executor());
  // Emitted on the strand only; the completion handler keeps it alive until the
  // task no longer refers to it.
  auto stop = std::make_shared<asio::cancellation_signal>();
  asio::co_spawn(strand, responder_task(std::move(socket), remote_timing, std::move(clock)),
                 asio::bind_cancellation_slot(stop->slot(), [stop](std::exception_ptr) {}));
  return [stop, strand]() {
    asio::post(strand, [stop]() { stop->emit(asio::cancellation_type::terminal); });
  };
}

}  // namespace tidewheel::raop::ntp
