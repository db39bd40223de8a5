#include "shell/plugins/process_plugin.h"

#include "shell/args.h"
#include "shell/main_thread.h"
#include "shell/plugins/single_instance.h"

#include <QCoreApplication>
#include <QProcess>

#include <limits>

namespace shell {

namespace {

int exit_code(const CommandCall& call) {
  auto it = call.args.find("code");
  if (it == call.args.end() || !it->is_number_integer()) {
    throw ArgumentError(argument_error_text(call.name, "code", "invalid type: expected an integer"));
  }
  if (it->is_number_unsigned() ? it->get<std::uint64_t>() > std::numeric_limits<int>::max()
                               : it->get<std::int64_t>() < std::numeric_limits<int>::min()) {
    throw ArgumentError(argument_error_text(call.name, "code", "out of range"));
  }
  return static_cast<int>(it->get<std::int64_t>());
}

// Queued behind the answer, so the page is told before the event loop ends.
void end_event_loop(int code) {
  post_to_main([code] { QCoreApplication::exit(code); });
}

}  // namespace

ProcessPlugin::ProcessPlugin(SingleInstancePlugin* instance) : instance_(instance) {}

bool ProcessPlugin::init(Shell& shell) {
  shell_ = &shell;
  // Taken now: once an update has replaced the file, the running image's link names a deleted file.
  program_ = QCoreApplication::applicationFilePath();
  return true;
}

bool ProcessPlugin::handle(const std::string& command, CommandCall& call) {
  if (command == "exit") {
    const int code = exit_code(call);
    call.respond(ok());
    end_event_loop(code);
    return true;
  }
  if (command == "restart") {
    restart(call);
    return true;
  }
  return false;
}

void ProcessPlugin::restart(CommandCall& call) {
  if (instance_) instance_->stop_listening();
  if (!QProcess::startDetached(program_, QCoreApplication::arguments().mid(1))) {
    // Still the running instance: take later launches again.
    if (instance_ && shell_) instance_->init(*shell_);
    call.respond(fail("could not start " + program_.toStdString()));
    return;
  }
  call.respond(ok());
  end_event_loop(0);
}

}  // namespace shell
