#pragma once
// Ending and relaunching the application from a page (relaunch after an update, "refresh
// connection").

#include "shell/shell.h"

#include <QString>

namespace shell {

class SingleInstancePlugin;

// Commands:
//   exit {code: integer}  -> null; then the application ends with that status
//   restart {}            -> null; the program is started again with the same arguments and this
//                            process ends. The error text when the new process cannot be started
//                            (this one then keeps running).
class ProcessPlugin : public Plugin {
 public:
  // `instance`, when given, must outlive this plugin: it stops answering later launches before the
  // new process starts, or the new process would hand over to this one and end.
  explicit ProcessPlugin(SingleInstancePlugin* instance = nullptr);
  std::string name() const override { return "process"; }
  bool init(Shell& shell) override;
  bool handle(const std::string& command, CommandCall& call) override;

 private:
  void restart(CommandCall& call);

  SingleInstancePlugin* instance_;
  Shell* shell_ = nullptr;
  QString program_;
};

}  // namespace shell
