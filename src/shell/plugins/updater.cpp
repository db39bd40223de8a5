/*
 * Turns page commands into calls on one shared updater. The main plugin handles checking,
 * downloading and installing, and a second small plugin handles closing; both hold the same
 * updater, so an id handed out by one is known to the other. Arguments are read here, and an
 * exception thrown on the way becomes a failure answer to the page.
 */
#include "shell/plugins/updater.h"

#include "shell/args.h"

namespace shell {

namespace {

class UpdateResourcesPlugin : public Plugin {
 public:
  explicit UpdateResourcesPlugin(std::shared_ptr<Updater> updater) : updater_(std::move(updater)) {}
  std::string name() const override { return "resources"; }
  bool handle(const std::string& command, CommandCall& call) override {
    // False leaves the call unanswered and reports the command as not handled here.
    if (command != "close") return false;
    try {
      updater_->close(arg_index(call.args, call.name, "rid"), call.respond);
    } catch (const std::exception& e) {
      call.respond(fail(e.what()));
    }
    return true;
  }

 private:
  std::shared_ptr<Updater> updater_;
};

}  // namespace

// Created here rather than in `init`, so `resources_plugin` has an updater to share even before
// `init` has run.
UpdaterPlugin::UpdaterPlugin() : updater_(std::make_shared<Updater>()) {}

bool UpdaterPlugin::init(Shell& shell) {
  updater_->configure(updater_settings(shell.config()));
  return true;
}

bool UpdaterPlugin::handle(const std::string& command, CommandCall& call) {
  try {
    if (command == "check") {
      updater_->check(call.respond);
    } else if (command == "download" || command == "download_and_install") {
      const auto rid = arg_index(call.args, call.name, "rid");
      const ChannelSender channel = arg_channel(call, "onEvent");
      // A page that went away mid-download misses its messages; the download still ends
      // normally and its answer goes nowhere.
      updater_->download(rid, [channel](const nlohmann::json& message) { channel.send(message); }, call.respond,
                         command == "download_and_install");
    } else if (command == "install") {
      updater_->install(arg_index(call.args, call.name, "rid"), call.respond);
    } else {
      return false;
    }
  } catch (const std::exception& e) {
    call.respond(fail(e.what()));
  }
  // Also reached after an exception: the failure has been answered, so the command counts as
  // handled.
  return true;
}

std::unique_ptr<Plugin> UpdaterPlugin::resources_plugin() const {
  return std::make_unique<UpdateResourcesPlugin>(updater_);
}

}  // namespace shell
