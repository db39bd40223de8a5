#pragma once
// One running instance per user: a later launch hands over to the running one and ends.

#include "shell/shell.h"

#include <QLocalServer>

#include <functional>
#include <memory>

namespace shell {

class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(std::function<void(Shell&)> on_second_launch);
  std::string name() const override { return "single-instance"; }
  bool init(Shell& shell) override;

  // The local socket of the running instance: in the user's runtime directory (private to the user).
  static QString socket_path(const std::string& identifier);

 private:
  std::function<void(Shell&)> on_second_launch_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace shell
