#pragma once
// The updater plugin: "plugin:updater|check", "download", "install" and "download_and_install",
// and the "resources" service through which a page releases an update that `check` handed out.
// The work itself is the `Updater` of update_client.h.

#include "shell/plugins/update_client.h"
#include "shell/shell.h"

#include <memory>
#include <string>

namespace shell {

class UpdaterPlugin : public Plugin {
 public:
  UpdaterPlugin();
  std::string name() const override { return "updater"; }
  bool init(Shell& shell) override;
  bool handle(const std::string& command, CommandCall& call) override;

  // Register it beside this plugin; the two share one updater.
  std::unique_ptr<Plugin> resources_plugin() const;

 private:
  std::shared_ptr<Updater> updater_;
};

}  // namespace shell
