#pragma once
// Events between windows. A page listens by passing a message channel; an event reaches every
// listener of its name, or only those of one window for emit_to. Listeners belong to their page
// load: once it is gone (reload, navigation, window closed) the next delivery drops them.

#include "shell/channel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// Far more than the web client ever holds at once; a page that asks for more is flooding.
inline constexpr std::size_t kMaxListenersPerPage = 64;

// Names the application itself publishes (focus, resize, notification actions). Pages may listen
// to them but never emit them, so none can be spoofed to another window.
bool reserved_event_name(const std::string& event);

class EventBus {
 public:
  // Empty when the page that listens already holds kMaxListenersPerPage listeners.
  std::optional<std::uint64_t> listen(std::string event, std::string window_label, ChannelSender handler);
  void unlisten(const std::string& event, std::uint64_t id);
  // `target` empty: every window. Returns how many listeners it reached.
  std::size_t publish(const std::string& event, const nlohmann::json& payload, const std::optional<std::string>& target = {});

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::string window_label;
    ChannelSender handler;
  };
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace shell
