#include "shell/plugins/updater.h"

#include "shell/args.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace shell {

namespace {

constexpr const char* kPlatform = "linux-x86_64";
constexpr const char* kDisabledText = "Updates are disabled: no update signing key is configured";
constexpr int kMaxRedirects = 10;
// Without one, an endpoint that accepts the connection and then stays silent would hold the
// check forever, and the page starts no new check while one is in flight.
constexpr int kTransferTimeoutMs = 60'000;
constexpr const char* kRefusedRedirect = "quorvaleRefusedRedirect";

// --- semantic versions ---------------------------------------------------------------------------

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") == std::string_view::npos;
}

bool leading_zero(std::string_view digits) { return digits.size() > 1 && digits.front() == '0'; }

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

struct Version {
  std::uint64_t core[3] = {};
  std::vector<std::string_view> prerelease;
};

std::optional<Version> parse_version(std::string_view text) {
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!is_identifier(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.prerelease = split(text.substr(dash + 1), '.');
    for (auto id : v.prerelease)
      if (!is_identifier(id) || (is_digits(id) && leading_zero(id))) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    const auto part = core[static_cast<std::size_t>(i)];
    if (!is_digits(part) || leading_zero(part)) return std::nullopt;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v.core[i]);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  }
  return v;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  const bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger; this also holds past 64 bits.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (an != bn) {
    return an ? -1 : 1;
  }
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// --- the new program file while it arrives ---------------------------------------------------------

// A private temporary file beside the file it will replace, so that the final rename stays on one
// file system and the program is either wholly old or wholly new. Deleted unless committed.
class StagedFile {
 public:
  static std::unique_ptr<StagedFile> create(const std::string& target, std::string* error) {
    const std::filesystem::path path(target);
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string pattern = (dir / ("." + path.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
      *error = "Cannot write the update beside " + target + ": " + std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<StagedFile>(fd, pattern, target, dir.string());
  }

  StagedFile(int fd, std::string path, std::string target, std::string dir)
      : fd_(fd), path_(std::move(path)), target_(std::move(target)), dir_(std::move(dir)) {}
  ~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool write(const char* data, std::size_t size, std::string* error) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = std::string("Cannot write the update: ") + std::strerror(n < 0 ? errno : EIO);
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // The file must be on disk, whole and executable before its name changes; after a crash the
  // old program or the new one is there, never a torn one.
  bool commit(std::string* error) {
    if (::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0) return failed("Cannot finish writing the update", error);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return failed("Cannot finish writing the update", error);
    if (::rename(path_.c_str(), target_.c_str()) != 0) return failed("Cannot replace " + target_, error);
    committed_ = true;
    if (const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }

 private:
  static bool failed(const std::string& what, std::string* error) {
    *error = what + ": " + std::strerror(errno);
    return false;
  }

  int fd_;
  std::string path_;
  std::string target_;
  std::string dir_;
  bool committed_ = false;
};

std::string reply_failure(QNetworkReply* reply) {
  if (const QVariant refused = reply->property(kRefusedRedirect); refused.isValid()) {
    return "Refused the redirect to " + refused.toString().toStdString() + ": updates travel over https only";
  }
  if (reply->error() != QNetworkReply::NoError) return reply->errorString().toStdString();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 200) return "The server answered HTTP " + std::to_string(status);
  return {};
}

nlohmann::json optional_text(const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(); }

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (va->prerelease.empty() || vb->prerelease.empty()) {
    return va->prerelease.empty() == vb->prerelease.empty() ? 0 : (va->prerelease.empty() ? 1 : -1);
  }
  const std::size_t n = std::min(va->prerelease.size(), vb->prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const int c = compare_identifiers(va->prerelease[i], vb->prerelease[i]); c != 0) return c;
  }
  if (va->prerelease.size() == vb->prerelease.size()) return 0;
  return va->prerelease.size() < vb->prerelease.size() ? -1 : 1;
}

std::optional<ReleaseManifest> parse_release_manifest(std::string_view json_text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<ReleaseManifest> {
    *error = "Not a release manifest: " + why;
    return std::nullopt;
  };
  const auto doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");

  ReleaseManifest m;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string() || !parse_version(version->get<std::string>())) {
    return fail("`version` is not a semantic version");
  }
  m.version = version->get<std::string>();
  for (auto [key, out] : {std::pair{"notes", &m.notes}, std::pair{"pub_date", &m.pub_date}}) {
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return fail(std::string("`") + key + "` is not a text");
    *out = it->get<std::string>();
  }

  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail("no `platforms`");
  const auto platform = platforms->find(kPlatform);
  if (platform == platforms->end() || !platform->is_object()) return fail(std::string("no release for ") + kPlatform);
  const auto url = platform->find("url");
  const auto signature = platform->find("signature");
  if (url == platform->end() || !url->is_string() || signature == platform->end() || !signature->is_string()) {
    return fail("the release needs a `url` and a `signature`");
  }
  m.url = url->get<std::string>();
  const auto sig_file = QByteArray::fromBase64Encoding(QByteArray::fromStdString(signature->get<std::string>()),
                                                       QByteArray::AbortOnBase64DecodingErrors);
  if (!sig_file) return fail("`signature` is not Base64 text");
  std::string why;
  auto parsed = parse_update_signature(std::string_view(sig_file.decoded.constData(), sig_file.decoded.size()), &why);
  if (!parsed) return fail(why);
  m.signature = std::move(*parsed);
  return m;
}

UpdaterSettings updater_settings(const AppConfig& config) {
  UpdaterSettings s;
  s.endpoints = config.updater.endpoints;
  s.pubkey = config.updater.pubkey;
  s.current_version = config.version;
  const QByteArray target = qgetenv("QUORVALE_UPDATE_TARGET");
  s.install_target = target.isEmpty() ? QCoreApplication::applicationFilePath().toStdString() : target.toStdString();
  s.extra_ca_file = qgetenv("QUORVALE_UPDATE_CA_FILE").toStdString();
  return s;
}

// --- the updater -------------------------------------------------------------------------------------

struct Updater::CheckJob {
  Responder respond;
  std::size_t next = 0;
  std::vector<std::string> failures;
};

struct Updater::Download {
  QPointer<QNetworkReply> reply;
  std::unique_ptr<StagedFile> file;
  SignedFileCheck check;
  Events events;
  Responder respond;
  bool then_install = false;
  bool started = false;
  std::string failure;
};

struct Updater::Release {
  ReleaseManifest manifest;
  std::unique_ptr<Download> download;
  std::unique_ptr<StagedFile> verified;  // downloaded and checked, waiting for `install`
};

Updater::Updater() = default;

Updater::~Updater() {
  // Nothing may call back into a half-destroyed updater.
  if (network_) {
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) QObject::disconnect(reply, nullptr, reply, nullptr);
  }
}

void Updater::configure(UpdaterSettings settings) {
  settings_ = std::move(settings);
  if (!settings_.pubkey.empty()) {
    key_ = parse_update_public_key(settings_.pubkey, &key_error_);
  }
  if (!settings_.extra_ca_file.empty()) {
    const auto extra = QSslCertificate::fromPath(QString::fromStdString(settings_.extra_ca_file), QSsl::Pem);
    if (extra.isEmpty()) std::cerr << "updater: no certificate in " << settings_.extra_ca_file << "\n";
    // Setting the list switches off the system's on-demand roots, so they are named explicitly.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    tls_ = tls;
  }
  network_ = std::make_unique<QNetworkAccessManager>();
}

Updater::Release* Updater::find(std::uint64_t rid) {
  const auto it = releases_.find(rid);
  return it == releases_.end() ? nullptr : it->second.get();
}

QNetworkReply* Updater::get(const QUrl& url, std::string* error) {
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    *error = "Refused " + url.toDisplayString().toStdString() + ": updates travel over https only";
    return nullptr;
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  request.setTransferTimeout(kTransferTimeoutMs);
  // A compressed transfer would make the announced length disagree with the bytes we count.
  request.setRawHeader("Accept-Encoding", "identity");
  if (tls_) request.setSslConfiguration(*tls_);
  QNetworkReply* reply = network_->get(request);
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
    const QUrl next = reply->url().resolved(to);
    if (next.scheme() == QLatin1String("https")) {
      emit reply->redirectAllowed();
      return;
    }
    reply->setProperty(kRefusedRedirect, next.toDisplayString());
    reply->abort();
  });
  return reply;
}

void Updater::check(Responder respond) {
  if (settings_.pubkey.empty() || !network_) return respond(fail(kDisabledText));
  if (!key_) return respond(fail("Updates are disabled: " + key_error_));
  auto job = std::make_shared<CheckJob>();
  job->respond = std::move(respond);
  try_next_endpoint(job);
}

void Updater::try_next_endpoint(const std::shared_ptr<CheckJob>& job) {
  while (job->next < settings_.endpoints.size()) {
    const std::string endpoint = settings_.endpoints[job->next++];
    std::string error;
    QNetworkReply* reply = get(QUrl(QString::fromStdString(endpoint)), &error);
    if (!reply) {
      job->failures.push_back(error);
      continue;
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, job, reply, endpoint] {
      reply->deleteLater();
      std::string failure = reply_failure(reply);
      if (failure.empty()) {
        const QByteArray body = reply->readAll();
        if (auto manifest = parse_release_manifest(std::string_view(body.constData(), body.size()), &failure)) {
          offer(std::move(*manifest), job->respond);
          return;
        }
      }
      job->failures.push_back(endpoint + ": " + failure);
      try_next_endpoint(job);
    });
    return;
  }
  std::string text = "No update endpoint answered with a release manifest";
  for (std::size_t i = 0; i < job->failures.size(); ++i) text += (i ? "; " : " (") + job->failures[i];
  job->respond(fail(job->failures.empty() ? text : text + ")"));
}

void Updater::offer(ReleaseManifest manifest, const Responder& respond) {
  const auto order = compare_versions(manifest.version, settings_.current_version);
  if (!order) return respond(fail("The installed version " + settings_.current_version + " is not a semantic version"));
  if (*order <= 0) return respond(ok(nullptr));
  const std::uint64_t rid = next_rid_++;
  nlohmann::json answer = {{"rid", rid},
                           {"version", manifest.version},
                           {"currentVersion", settings_.current_version},
                           {"body", optional_text(manifest.notes)},
                           {"date", optional_text(manifest.pub_date)}};
  releases_.emplace(rid, std::make_unique<Release>(Release{std::move(manifest), nullptr, nullptr}));
  respond(ok(std::move(answer)));
}

void Updater::download(std::uint64_t rid, Events events, Responder respond, bool then_install) {
  Release* release = find(rid);
  if (!release) return respond(fail("No update with resource id " + std::to_string(rid)));
  if (release->download) return respond(fail("This update is already being downloaded"));
  release->verified.reset();  // a new download replaces an earlier one

  std::string error;
  auto file = StagedFile::create(settings_.install_target, &error);
  if (!file) return respond(fail(error));
  QNetworkReply* reply = get(QUrl(QString::fromStdString(release->manifest.url)), &error);
  if (!reply) return respond(fail(error));
  release->download = std::make_unique<Download>(Download{reply, std::move(file),
                                                          SignedFileCheck(*key_, release->manifest.signature),
                                                          std::move(events), std::move(respond), then_install,
                                                          false, {}});
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, rid] { on_download_data(rid); });
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, rid] { on_download_finished(rid); });
}

namespace {

// Moves what has arrived into the staged file and the signature check. Empty when all is well.
template <class Download>
std::string take_arrived(Download& d) {
  QNetworkReply* reply = d.reply;
  if (!d.started) {
    // The body of an error page is no update.
    if (std::string failure = reply_failure(reply); !failure.empty()) return failure;
    d.started = true;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    nlohmann::json data = nlohmann::json::object();
    if (length.isValid()) data["contentLength"] = length.toLongLong();
    d.events({{"event", "Started"}, {"data", data}});
  }
  const QByteArray chunk = reply->readAll();
  if (chunk.isEmpty()) return {};
  std::string failure;
  if (!d.file->write(chunk.constData(), static_cast<std::size_t>(chunk.size()), &failure)) return failure;
  d.check.update(reinterpret_cast<const unsigned char*>(chunk.constData()), static_cast<std::size_t>(chunk.size()));
  d.events({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
  return {};
}

}  // namespace

void Updater::on_download_data(std::uint64_t rid) {
  Release* release = find(rid);
  if (!release || !release->download || !release->download->failure.empty()) return;
  Download& d = *release->download;
  if (std::string failure = take_arrived(d); !failure.empty()) {
    d.failure = std::move(failure);
    d.reply->abort();  // finishes the download; `d` is gone after this
  }
}

void Updater::on_download_finished(std::uint64_t rid) {
  Release* release = find(rid);
  if (!release || !release->download) return;
  // From here on the staged file dies with `d` unless it is committed or kept as verified.
  std::unique_ptr<Download> d = std::move(release->download);
  d->reply->deleteLater();
  std::string failure = d->failure;
  if (failure.empty()) failure = reply_failure(d->reply);
  if (failure.empty()) failure = take_arrived(*d);
  if (!failure.empty()) return d->respond(fail("The update download failed: " + failure));
  d->events({{"event", "Finished"}});

  const SignatureCheck verdict = d->check.finish();
  if (!verdict.valid) return d->respond(fail("The update was refused: " + verdict.reason));
  if (d->then_install) {
    std::string error;
    if (!d->file->commit(&error)) return d->respond(fail(error));
    return d->respond(ok(nullptr));
  }
  release->verified = std::move(d->file);
  d->respond(ok(nullptr));
}

void Updater::install(std::uint64_t rid, Responder respond) {
  Release* release = find(rid);
  if (!release) return respond(fail("No update with resource id " + std::to_string(rid)));
  if (!release->verified) return respond(fail("This update has not been downloaded yet"));
  std::string error;
  const bool done = release->verified->commit(&error);
  release->verified.reset();
  respond(done ? ok(nullptr) : fail(error));
}

void Updater::close(std::uint64_t rid, Responder respond) {
  const auto it = releases_.find(rid);
  if (it == releases_.end()) return respond(fail("No update with resource id " + std::to_string(rid)));
  const std::unique_ptr<Release> release = std::move(it->second);
  releases_.erase(it);
  if (release->download) {
    if (QNetworkReply* reply = release->download->reply) {
      QObject::disconnect(reply, nullptr, reply, nullptr);
      reply->abort();
      reply->deleteLater();
    }
    release->download->respond(fail("The update was closed before its download ended"));
  }
  respond(ok(nullptr));
}

// --- the plugins -------------------------------------------------------------------------------------

namespace {

class UpdateResourcesPlugin : public Plugin {
 public:
  explicit UpdateResourcesPlugin(std::shared_ptr<Updater> updater) : updater_(std::move(updater)) {}
  std::string name() const override { return "resources"; }
  bool handle(const std::string& command, CommandCall& call) override {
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
  return true;
}

std::unique_ptr<Plugin> UpdaterPlugin::resources_plugin() const {
  return std::make_unique<UpdateResourcesPlugin>(updater_);
}

}  // namespace shell
