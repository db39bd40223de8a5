#include "shell/event_bus.h"

#include <algorithm>

namespace shell {

std::uint64_t EventBus::listen(std::string event, std::string window_label, ChannelSender handler) {
  std::lock_guard lock(mutex_);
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
  std::lock_guard lock(mutex_);
  std::size_t reached = 0;
  std::erase_if(listeners_, [&](const Listener& l) {
    if (l.event != event || (target && l.window_label != *target)) return false;
    const bool delivered = l.handler.send({{"event", event}, {"id", l.id}, {"payload", payload}});
    reached += delivered ? 1 : 0;
    return !delivered;  // the page that listened is gone
  });
  return reached;
}

}  // namespace shell
