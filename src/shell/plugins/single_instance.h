#pragma once
// One running instance per user: a later launch hands its arguments over to the running one and
// ends.

#include "shell/shell.h"

#include <QLocalServer>
#include <QStringList>

#include <functional>
#include <memory>

namespace shell {

class SingleInstancePlugin : public Plugin {
 public:
  // `arguments` are the later launch's own, without the program name.
  using SecondLaunch = std::function<void(Shell&, const QStringList& arguments)>;
  SingleInstancePlugin(SecondLaunch on_second_launch, QStringList own_arguments);
  std::string name() const override { return "single-instance"; }
  bool init(Shell& shell) override;

  // The local socket of the running instance: in the user's runtime directory (private to the user).
  static QString socket_path(const std::string& identifier);

 private:
  SecondLaunch on_second_launch_;
  QStringList own_arguments_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace shell
