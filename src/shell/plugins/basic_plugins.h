#pragma once
// Plugins whose commands the web client reaches through "plugin:<name>|<command>".

#include "shell/shell.h"

namespace shell {

class UpdaterPlugin : public Plugin {
 public:
  std::string name() const override { return "updater"; }
};

class ProcessPlugin : public Plugin {
 public:
  std::string name() const override { return "process"; }
};

class NotificationPlugin : public Plugin {
 public:
  std::string name() const override { return "notification"; }
};

class LinkOpenerPlugin : public Plugin {
 public:
  std::string name() const override { return "shell"; }
};

}  // namespace shell
