/*
 * Keeps one mutex-guarded list of listeners for all windows and hands each event to their channels
 * as JSON text. Listening yields an id, and removal needs both that id and the event name.
 * Listeners whose page is gone leave the list before a new one is counted, or when a send to them
 * fails.
 */
#include "shell/event_bus.h"

#include <algorithm>

namespace shell {

bool reserved_event_name(const std::string& event) {
  return event.starts_with("quorvale://") || event.starts_with("notification://");
}

std::optional<std::uint64_t> EventBus::listen(std::string event, std::string window_label, ChannelSender handler) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [](const Listener& l) { return !l.handler.life() || !l.handler.life()->alive; });
  // Counted by page load, not by window, and after the dead ones are dropped, so listeners from
  // before a reload don't use up the limit.
  const auto held = std::count_if(listeners_.begin(), listeners_.end(),
                                  [&](const Listener& l) { return l.handler.life() == handler.life(); });
  if (static_cast<std::size_t>(held) >= kMaxListenersPerPage) return std::nullopt;
  const auto id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(window_label), std::move(handler)});
  return id;
}

void EventBus::unlisten(const std::string& event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

std::size_t EventBus::publish(const std::string& event, const nlohmann::json& payload,
                              const std::optional<std::string>& target) {
  // Printed once for all listeners; only the listener's id differs between their messages.
  const std::string head = R"({"event":)" + nlohmann::json(event).dump() + R"(,"id":)";
  // Listener 7 of "x" with a null payload gets {"event":"x","id":7,"payload":null}. Invalid UTF-8
  // in the payload is replaced, where a plain dump would throw.
  const std::string tail =
      R"(,"payload":)" + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
  std::lock_guard lock(mutex_);
  std::size_t reached = 0;
  std::erase_if(listeners_, [&](const Listener& l) {
    if (l.event != event || (target && l.window_label != *target)) return false;
    const bool delivered = l.handler.send_text(head + std::to_string(l.id) + tail);
    reached += delivered ? 1 : 0;
    return !delivered;  // the page that listened is gone
  });
  return reached;
}

}  // namespace shell
