#include "shell/plugins/process_plugin.h"

#include "shell/args.h"
#include "shell/main_thread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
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

void Relaunch::request(QString program, QStringList arguments) {
  pending_.emplace(std::move(program), std::move(arguments));
}

bool Relaunch::start_if_requested() const {
  if (!pending_) return true;
  if (QProcess::startDetached(pending_->first, pending_->second)) return true;
  std::fprintf(stderr, "could not start %s again\n", qPrintable(pending_->first));
  return false;
}

ProcessPlugin::ProcessPlugin(std::shared_ptr<Relaunch> relaunch) : relaunch_(std::move(relaunch)) {}

bool ProcessPlugin::init(Shell&) {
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
  if (command != "restart") return false;
  // The start itself happens after shutdown, where a failure can no longer be answered.
  if (!QFileInfo(program_).isExecutable()) {
    call.respond(fail("cannot restart: " + program_.toStdString() + " is not an executable file"));
    return true;
  }
  relaunch_->request(program_, QCoreApplication::arguments().mid(1));
  call.respond(ok());
  end_event_loop(0);
  return true;
}

}  // namespace shell
