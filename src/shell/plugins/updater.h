#pragma once
// The updater: asks the release endpoints whether a newer version exists, downloads it with
// progress messages, checks its signature and only then replaces the installed program file.
//
// Release manifest, served as JSON at every configured endpoint:
//   {
//     "version": "0.2.0",                  semantic version; offered only when newer than ours
//     "notes": "What changed",             optional; shown as written
//     "pub_date": "2025-01-31T12:00:00Z",  optional; passed on as given
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://.../quorvale-0.2.0",  the new program file itself
//         "signature": "<Base64 of the signature file's text>"
//       }
//     }
//   }
// The endpoints are tried in order; the first that answers with a valid manifest decides.
//
// Every request travels over https, redirects included, with the usual certificate checks.
// Without a public key in the configuration the updater is off: `check` says so and nothing is
// ever fetched or installed.
//
// Environment (used by the tests):
//   QUORVALE_UPDATE_TARGET   the file an install replaces (default: the running executable)
//   QUORVALE_UPDATE_CA_FILE  PEM file of CA certificates trusted in addition to the system's

#include "shell/command.h"
#include "shell/shell.h"
#include "shell/update_signature.h"

#include <QSslConfiguration>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace shell {

// -1, 0 or 1 as `a` is older than, the same as or newer than `b` (build metadata does not count);
// empty when either is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

struct ReleaseManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  UpdateSignature signature;
};

// Empty, with `error` set, when the text is not a manifest offering this platform a signed file.
std::optional<ReleaseManifest> parse_release_manifest(std::string_view json_text, std::string* error);

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the key file; empty switches the updater off
  std::string current_version;
  std::string install_target;
  std::string extra_ca_file;
};

// From the configuration and the environment described above. Needs the application object.
UpdaterSettings updater_settings(const AppConfig& config);

// Lives on the UI thread; every answer arrives through the caller's responder once the network
// has had its say, never by blocking.
class Updater {
 public:
  using Events = std::function<void(const nlohmann::json&)>;

  Updater();
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Once, after the application object exists.
  void configure(UpdaterSettings settings);

  void check(Responder respond);
  // Fetches and verifies the release `rid`; with `then_install` also puts it in place. Otherwise
  // the verified file waits for `install`.
  void download(std::uint64_t rid, Events events, Responder respond, bool then_install);
  void install(std::uint64_t rid, Responder respond);
  // Releases what `check` handed out, and stops its download if one runs.
  void close(std::uint64_t rid, Responder respond);

 private:
  struct CheckJob;
  struct Download;
  struct Release;

  QNetworkReply* get(const QUrl& url, std::string* error);
  void try_next_endpoint(const std::shared_ptr<CheckJob>& job);
  void offer(ReleaseManifest manifest, const Responder& respond);
  void on_download_data(std::uint64_t rid);
  void on_download_finished(std::uint64_t rid);
  Release* find(std::uint64_t rid);

  UpdaterSettings settings_;
  std::optional<UpdatePublicKey> key_;
  std::string key_error_;
  std::optional<QSslConfiguration> tls_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::map<std::uint64_t, std::unique_ptr<Release>> releases_;
  std::uint64_t next_rid_ = 1;
};

// "plugin:updater|check", "download", "install" and "download_and_install".
class UpdaterPlugin : public Plugin {
 public:
  UpdaterPlugin();
  std::string name() const override { return "updater"; }
  bool init(Shell& shell) override;
  bool handle(const std::string& command, CommandCall& call) override;

  // The "resources" service through which a page releases an update that `check` handed out.
  // Register it beside this plugin; the two share one updater.
  std::unique_ptr<Plugin> resources_plugin() const;

 private:
  std::shared_ptr<Updater> updater_;
};

}  // namespace shell
