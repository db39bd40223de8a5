#pragma once
// The network side of updates: asks the release endpoints whether a newer version exists,
// downloads it with progress messages, checks its signature and only then replaces the installed
// program file.
//
// The endpoints are tried in order; the first that answers with a valid manifest decides.
// Every request travels over https, redirects included, with the usual certificate checks.
// Without a public key in the configuration the updater is off: `check` says so and nothing is
// ever fetched or installed.
//
// Environment (used by the tests):
//   QUORVALE_UPDATE_TARGET   the file an install replaces (default: the running executable)
//   QUORVALE_UPDATE_CA_FILE  PEM file of CA certificates trusted in addition to the system's

#include "shell/command.h"
#include "shell/plugins/release_manifest.h"
#include "shell/plugins/update_version.h"
#include "shell/shell.h"
#include "shell/update_signature.h"

#include <QSslConfiguration>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace shell {

// No release is this large; a download that says or turns out otherwise is refused before it
// fills the disk.
inline constexpr std::uint64_t kMaxUpdateBytes = 512ull * 1024 * 1024;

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

}  // namespace shell
