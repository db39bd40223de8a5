// The passive PTP listener: reads and logs what the sender's clock announces on
// the PTP event and general ports and sends nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include "tidewheel/bytes.hpp"

namespace tidewheel::net::ptp {

inline constexpr std::uint16_t kEventPort = 319;
inline constexpr std::uint16_t kGeneralPort = 320;

// What the log shows of one PTP datagram.
struct PtpSummary {
  std::string_view name;  // "Sync", "Follow_Up", ... or "?"
  std::uint8_t raw_type = 255;
  std::uint8_t domain = 0;
  struct FollowUp {
    std::string clock_id;  // 16 lower-case hex digits
    std::int64_t origin_ns = 0;
    std::int64_t correction_ns = 0;
  };
  struct Announce {
    std::string clock_id;
  };
  std::optional<FollowUp> follow_up;  // Follow_Up of at least 54 bytes
  std::optional<Announce> announce;   // Announce of at least 64 bytes
};

PtpSummary decode(ByteSpan datagram);

void log_ptp_packet(std::uint16_t port, const asio::ip::udp::endpoint& from, ByteSpan datagram,
                    std::atomic<bool>& seen);

// True when the variable is set to any valid text, the empty one included.
bool env_is_set(const char* name);

// Binds each port on "::" (dual stack) and starts a listener task for it; a port
// that cannot be bound is logged and skipped. Returns the number of listeners.
std::size_t spawn_ptp_sink_on(const asio::any_io_executor& executor, const std::vector<std::uint16_t>& ports);

// The receiver's listeners on 319 and 320, unless TIDEWHEEL_NO_PTP is set.
std::size_t spawn_ptp_sink(const asio::any_io_executor& executor);

}  // namespace tidewheel::net::ptp
