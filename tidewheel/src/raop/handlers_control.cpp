// Requests that steer an AirPlay 2 session's playback once its streams run:
// RECORD, SETRATEANCHORTIME and FLUSHBUFFERED (commands to the connection's
// buffered stream), and what the sender only reports (/feedback, /command,
// /audioMode, SETPEERS), which is logged. Unreadable bodies are ignored.
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "raop/connection.hpp"
#include "raop/handlers_ap2.hpp"
#include "raop/handlers_control.hpp"
#include "raop/plist_value.hpp"
#include "util/log.hpp"

namespace tidewheel::raop::handlers_ap2 {
namespace {

// The function-local static is initialised on the first call, which C++ makes thread-safe, and
// later calls return a reference to that same pointer.
const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::handlers_ap2");
  return log;
}

bool is_dict(const plist::Ptr& node) { return node && plist_get_node_type(node.get()) == PLIST_DICT; }

// Without a playout the command is dropped silently, so SETRATEANCHORTIME or FLUSHBUFFERED still
// gets its normal answer but has no effect. The result of the send is discarded as well.
void send(const RaopConnection& connection, PlayoutCommand command) {
  if (connection.playout) (void)connection.playout->send(std::move(command));
}

}  // namespace

std::uint64_t anchor_time_ns(std::uint64_t secs, std::uint64_t frac) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The limit is tested by division before multiplying, because the unsigned product would wrap
  // silently. The largest value that fits is 18446744073 seconds; 18446744074 already gives kMax.
  const std::uint64_t seconds = secs > kMax / 1000000000ULL ? kMax : secs * 1000000000ULL;
  // The upper half is below 2^32, so its product with a billion stays below 2^62 and cannot
  // overflow. For example, frac 0x8000000000000000 leaves 0x80000000 after the shift, which
  // becomes 500000000 ns, half a second.
  const std::uint64_t fraction = ((frac >> 32) * 1000000000ULL) >> 32;
  // Comparing against kMax - fraction avoids an overflowing sum. Seconds that were already
  // saturated stay at kMax here, whatever the fraction is.
  return seconds > kMax - fraction ? kMax : seconds + fraction;
}

TIDEWHEEL_HANDLER(handle_record) {
  (void)connection;
  (void)request;
  logger()->debug("RECORD");
  response.add_header("Audio-Latency", "0");
  return std::nullopt;
}

TIDEWHEEL_HANDLER(handle_set_rate_anchor_time) {
  (void)response;
  const auto body = plist::parse_any(request.body());
  if (!is_dict(body)) return std::nullopt;
  // A missing rate counts as 0, which is a pause, and a missing rtpTime or network time as 0 too.
  // The casts keep the low 32 bits of larger numbers.
  const auto rate = static_cast<std::uint32_t>(plist::get_uint(body.get(), "rate").value_or(0));
  const auto rtp_time = static_cast<std::uint32_t>(plist::get_uint(body.get(), "rtpTime").value_or(0));
  const std::uint64_t anchor = anchor_time_ns(plist::get_uint(body.get(), "networkTimeSecs").value_or(0),
                                              plist::get_uint(body.get(), "networkTimeFrac").value_or(0));
  // The lowest bit alone decides between the two log lines; the command below carries the whole
  // rate value.
  if (rate & 1) {
    logger()->info("AP2 play start rtp_time={} anchor_time_ns={}", rtp_time, anchor);
  } else {
    logger()->info("AP2 play pause");
  }
  // Sent for a pause as well as for a start, so the receiving side has to tell them apart by the
  // rate.
  send(connection, PlayoutCommand{PlayoutCommand::SetAnchor{rtp_time, rate, anchor}});
  return std::nullopt;
}

TIDEWHEEL_HANDLER(handle_flush_buffered) {
  (void)response;
  const auto body = plist::parse_any(request.body());
  if (!body) return std::nullopt;
  std::uint32_t from = 0;
  std::uint32_t until = 0;
  // A body that parses but is not a dictionary still flushes, with both bounds at 0; just an
  // unparseable one is ignored.
  if (is_dict(body)) {
    from = static_cast<std::uint32_t>(plist::get_uint(body.get(), "flushFromSeq").value_or(0));
    until = static_cast<std::uint32_t>(plist::get_uint(body.get(), "flushUntilSeq").value_or(0));
  }
  logger()->debug("FLUSHBUFFERED from_seq={} until_seq={}", from, until);
  send(connection, PlayoutCommand{PlayoutCommand::Flush{from, until}});
  return std::nullopt;
}

TIDEWHEEL_HANDLER(handle_feedback) {
  (void)request;
  if (!connection.playout) return std::nullopt;
  plist::Ptr reply(plist_new_dict());
  plist_t streams = plist_new_array();
  plist_t entry = plist_new_dict();
  plist::put_uint(entry, "type", 103);
  plist::put(entry, "sr", plist_new_real(44100.0));
  // libplist hands ownership of the entry to the array here, so it must not be freed separately.
  plist_array_append_item(streams, entry);
  plist::put(reply.get(), "streams", streams);
  auto bytes = plist::to_binary(reply.get());
  if (!bytes) return std::nullopt;
  // Added after serialising has succeeded, so an answer without a body does not claim a content
  // type.
  response.add_header("Content-Type", "application/x-apple-binary-plist");
  return bytes;
}

TIDEWHEEL_HANDLER(handle_command) {
  (void)connection;
  (void)response;
  const auto body = plist::parse_any(request.body());
  if (!is_dict(body)) return std::nullopt;
  logger()->debug("POST /command cmd_type={}", plist::get_string(body.get(), "type").value_or("unknown"));
  return std::nullopt;
}

TIDEWHEEL_HANDLER(handle_audio_mode) {
  (void)connection;
  (void)response;
  const auto body = plist::parse_any(request.body());
  if (!is_dict(body)) return std::nullopt;
  logger()->debug("POST /audioMode mode={}", plist::get_string(body.get(), "audioMode").value_or("unknown"));
  return std::nullopt;
}

TIDEWHEEL_HANDLER(handle_set_peers) {
  (void)connection;
  (void)response;
  const auto body = plist::parse_any(request.body());
  if (!body || plist_get_node_type(body.get()) != PLIST_ARRAY) return std::nullopt;
  std::vector<std::string> peers;
  for (uint32_t i = 0; i < plist_array_get_size(body.get()); ++i) {
    // The item is borrowed from the array and lives as long as body, so it is not freed here.
    const plist_t item = plist_array_get_item(body.get(), i);
    // Items that are not strings are skipped, so the logged list can be shorter than the array.
    if (plist_get_node_type(item) != PLIST_STRING) continue;
    // By pointer and length: libplist asserts on a string holding a NUL.
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    if (text) peers.emplace_back(text, static_cast<std::size_t>(length));
  }
  logger()->debug("SETPEERS peers={}", peers);
  return std::nullopt;
}

}  // namespace tidewheel::raop::handlers_ap2
