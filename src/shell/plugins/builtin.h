#pragma once
// The shell's own services: events, the calling window's controls and queries, and what the
// page may ask about the application.

#include "shell/event_bus.h"
#include "shell/shell.h"

namespace shell {

class EventPlugin : public Plugin {
 public:
  explicit EventPlugin(EventBus& bus) : bus_(bus) {}
  std::string name() const override { return "event"; }
  bool handle(const std::string& command, CommandCall& call) override;

 private:
  EventBus& bus_;
};

// Acts on the window that calls, never on another.
class WindowPlugin : public Plugin {
 public:
  std::string name() const override { return "window"; }
  bool init(Shell& shell) override;
  bool handle(const std::string& command, CommandCall& call) override;

 private:
  Shell* shell_ = nullptr;
};

class AppPlugin : public Plugin {
 public:
  std::string name() const override { return "app"; }
  bool init(Shell& shell) override;
  bool handle(const std::string& command, CommandCall& call) override;

 private:
  Shell* shell_ = nullptr;
};

}  // namespace shell
