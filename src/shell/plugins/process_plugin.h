#pragma once
// Ending and relaunching the application from a page (relaunch after an update, "refresh
// connection").

#include "shell/shell.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace shell {

// A relaunch asked for while the application runs, carried out after it has shut down: the new
// process must not find this instance still answering on the single-instance socket (it would hand
// over to it and end), nor its web engine still holding the profile (two engines on one profile
// lose stored data) or the debugging port.
class Relaunch {
 public:
  void request(QString program, QStringList arguments);
  // Call once the application object is gone. False when a relaunch was asked for and could not start.
  bool start_if_requested() const;

 private:
  std::optional<std::pair<QString, QStringList>> pending_;
};

// Commands:
//   exit {code: integer}  -> null; then the application ends with that status
//   restart {}            -> null; then the application ends and `relaunch` starts the program again
//                            with the same arguments. The error text (and no restart) when the
//                            program file can no longer be run.
class ProcessPlugin : public Plugin {
 public:
  explicit ProcessPlugin(std::shared_ptr<Relaunch> relaunch);
  std::string name() const override { return "process"; }
  bool init(Shell& shell) override;
  bool handle(const std::string& command, CommandCall& call) override;

 private:
  std::shared_ptr<Relaunch> relaunch_;
  QString program_;
};

}  // namespace shell
