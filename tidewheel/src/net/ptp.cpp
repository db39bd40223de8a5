/*
 * Receives PTP datagrams over UDP, decodes a few header fields and writes them to the log; nothing
 * is sent back. spawn_ptp_sink() checks the environment and passes the two standard ports to
 * spawn_ptp_sink_on(), which starts one listener() coroutine per bound socket. Each datagram goes
 * through log_ptp_packet() to decode(). The listeners share one atomic flag, so the first datagram
 * on either port is announced once for both.
 */
#include "net/ptp.hpp"

#include <cstdlib>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "net/bind.hpp"
#include "util/log.hpp"

namespace tidewheel::net::ptp {
namespace {

using asio::ip::udp;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::net::ptp");
  return log;
}

std::string endpoint_text(const udp::endpoint& ep) {
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

// Big-endian: bytes 01 02 give 0x0102, or 258. There is no bounds check, so the caller must have
// made sure that offset + size lies within the data; more than 8 bytes would push out the leading
// ones.
std::uint64_t read_be(ByteSpan data, std::size_t offset, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | data[offset + i];
  return v;
}

// The names are literals, so the view kept in PtpSummary stays valid without a copy.
std::string_view message_name(std::uint8_t type) {
  switch (type) {
    case 0: return "Sync";
    case 1: return "Delay_Req";
    case 8: return "Follow_Up";
    case 9: return "Delay_Resp";
    case 11: return "Announce";
    case 12: return "Signaling";
    case 13: return "Management";
    default: return "?";
  }
}

// Reads bytes 20 to 27; decode() calls it only for datagrams of at least 54 bytes.
std::string clock_id(ByteSpan data) { return fmt::format("{:016x}", read_be(data, 20, 8)); }

// The coroutine owns the socket and runs until the first receive error, which ends this port's
// listener and leaves the other running. Bytes of a datagram beyond the 1024 of the buffer are
// dropped.
asio::awaitable<void> listener(udp::socket socket, std::uint16_t port, std::shared_ptr<std::atomic<bool>> seen) {
  std::array<std::uint8_t, 1024> buffer{};
  for (;;) {
    udp::endpoint from;
    auto [ec, n] = co_await socket.async_receive_from(asio::buffer(buffer), from,
                                                      asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) {
      logger()->warn("PTP sink recv error: {} port={}", ec.message(), port);
      break;
    }
    log_ptp_packet(port, from, ByteSpan(buffer.data(), n), *seen);
  }
  std::error_code ignored;
  socket.close(ignored);
}

}  // namespace

// Never fails: a short datagram yields what its length allows, and the optional parts stay empty.
PtpSummary decode(ByteSpan d) {
  PtpSummary s;
  if (d.empty()) {
    s.name = "?";
    return s;
  }
  // The type is the low half of the first byte; 0x18 gives 8, a Follow_Up.
  s.raw_type = d[0] & 0x0F;
  s.name = message_name(s.raw_type);
  s.domain = d.size() >= 5 ? d[4] : 0;
  // Enough for every fixed offset read for a Follow_Up, the last being byte 43.
  if (d.size() < 54) return s;
  if (s.raw_type == 8) {
    const auto correction = static_cast<std::int64_t>(read_be(d, 8, 8));
    // The field counts nanoseconds in units of 1/65536. 163840 is 2.5 ns and gives 2, and -163840
    // gives -2, where a right shift would give -3.
    const std::int64_t correction_ns = correction / 65536;  // truncates towards zero
    const auto seconds = static_cast<std::int64_t>(read_be(d, 34, 6));
    const auto nanos = static_cast<std::int64_t>(read_be(d, 40, 4));
    // Wrapping 64-bit arithmetic, as the sender's values are not trusted.
    const auto origin = static_cast<std::uint64_t>(seconds) * 1000000000ULL + static_cast<std::uint64_t>(nanos) +
                        static_cast<std::uint64_t>(correction_ns);
    // One second, 500 ns and a correction of -200 ns give 1000000300; the negative correction
    // works in unsigned arithmetic because the sum wraps modulo 2^64.
    s.follow_up = PtpSummary::FollowUp{clock_id(d), static_cast<std::int64_t>(origin), correction_ns};
  } else if (s.raw_type == 11 && d.size() >= 64) {
    s.announce = PtpSummary::Announce{clock_id(d)};
  }
  return s;
}

void log_ptp_packet(std::uint16_t port, const udp::endpoint& from, ByteSpan datagram, std::atomic<bool>& seen) {
  // Exchange sets and tests in one step, so two listeners cannot both log the line. It comes
  // before decoding, so a datagram of any content counts.
  if (!seen.exchange(true)) {
    logger()->info("PTP: receiving sender clock — AP2 timing path healthy from={}", endpoint_text(from));
  }
  const PtpSummary s = decode(datagram);
  logger()->debug("PTP in port={} from={} len={} msg={} raw_type={} domain={}", port, endpoint_text(from),
                  datagram.size(), s.name, s.raw_type, s.domain);
  if (s.follow_up) {
    logger()->debug("  ↳ Follow_Up clock_id={} origin_ns={} corr_ns={}", s.follow_up->clock_id,
                    s.follow_up->origin_ns, s.follow_up->correction_ns);
  } else if (s.announce) {
    logger()->debug("  ↳ Announce (grandmaster) clock_id={}", s.announce->clock_id);
  }
}

bool env_is_set(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  // Only valid UTF-8 counts as set.
  const auto* p = reinterpret_cast<const unsigned char*>(value);
  while (*p) {
    int extra = 0;
    std::uint32_t cp = 0;
    if (*p < 0x80) {
      ++p;
      continue;
    } else if ((*p & 0xE0) == 0xC0) {
      extra = 1, cp = *p & 0x1F;
    } else if ((*p & 0xF0) == 0xE0) {
      extra = 2, cp = *p & 0x0F;
    } else if ((*p & 0xF8) == 0xF0) {
      extra = 3, cp = *p & 0x07;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      // The terminating zero fails this test too, so a sequence cut off by the end of the string
      // is rejected without reading past it.
      if ((*p & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 =
      // 0xE9.
      cp = (cp << 6) | (*p & 0x3F);
    }
    // Smallest code point for each count of continuation bytes. It rejects overlong forms such as
    // C0 80, which would decode to 0.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

std::size_t spawn_ptp_sink_on(const asio::any_io_executor& executor, const std::vector<std::uint16_t>& ports) {
  auto seen = std::make_shared<std::atomic<bool>>(false);
  std::size_t bound = 0;
  for (const std::uint16_t port : ports) {
    udp::socket socket(executor);
    std::error_code ec;
    const udp::endpoint endpoint(asio::ip::address_v6::any(), port);
    open_cloexec(socket, endpoint.protocol(), ec);
    // Has to precede bind to take effect. Each step runs only if the one before succeeded, so the
    // log shows the first error.
    if (!ec) socket.set_option(asio::ip::v6_only(false), ec);
    if (!ec) socket.bind(endpoint, ec);
    if (ec) {
      logger()->warn("PTP sink: cannot bind (ports <1024 may need sudo / setcap CAP_NET_BIND_SERVICE) port={} error={}",
                     port, ec.message());
      continue;
    }
    ++bound;
    asio::co_spawn(executor, listener(std::move(socket), port, seen), asio::detached);
  }
  if (bound > 0) {
    logger()->info("PTP sink active on 319/320 — accepting sender clock (keeps AP2 connect fast) ports={}", bound);
  }
  return bound;
}

std::size_t spawn_ptp_sink(const asio::any_io_executor& executor) {
  // The value itself does not matter: "0" disables the sink as well.
  if (env_is_set("TIDEWHEEL_NO_PTP")) {
    logger()->info("PTP sink disabled via TIDEWHEEL_NO_PTP — expect slow AP2 connect");
    return 0;
  }
  return spawn_ptp_sink_on(executor, {kEventPort, kGeneralPort});
}

}  // namespace tidewheel::net::ptp
