/*
 * Looks for a newer release, downloads it and puts it over the installed program. A check asks the
 * configured endpoints one after another; a newer version becomes a release entry under a numeric
 * id, which download, install and close then take. Arriving data is counted, written to a staged
 * file and fed to the signature check, and only a file that passed is committed or kept for a
 * later install. The work continues in reply signals, which look the release up by id again
 * because it may have been closed meanwhile. `configure` has to run before the first check.
 */
#include "shell/plugins/update_client.h"

#include "shell/plugins/staged_file.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>

#include <algorithm>

namespace shell {

namespace {

Q_LOGGING_CATEGORY(lcUpdater, "quorvale.updater")

constexpr const char* kDisabledText = "Updates are disabled: no update signing key is configured";
constexpr int kMaxRedirects = 10;
// Without one, an endpoint that accepts the connection and then stays silent would hold the
// check forever, and the page starts no new check while one is in flight.
constexpr int kTransferTimeoutMs = 60'000;
// What a download may hold in memory between two reads; the rest waits in the socket.
constexpr qint64 kDownloadBufferBytes = 1024 * 1024;
// Name of the dynamic property in which the redirect handler of `get` leaves the refused address
// for `reply_failure` to find.
constexpr const char* kRefusedRedirect = "quorvaleRefusedRedirect";

// Empty means a plain HTTP 200. The refused redirect is looked at first: `abort` also sets an
// error on the reply, and that general text would hide the real reason.
std::string reply_failure(QNetworkReply* reply) {
  if (const QVariant refused = reply->property(kRefusedRedirect); refused.isValid()) {
    return "Refused the redirect to " + refused.toString().toStdString() + ": updates travel over https only";
  }
  if (reply->error() != QNetworkReply::NoError) return reply->errorString().toStdString();
  // Any other status counts as a failure, even a successful one such as 204, because only a 200 is
  // expected to carry the whole body. A reply without a status gives 0 and fails too.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 200) return "The server answered HTTP " + std::to_string(status);
  return {};
}

// A missing text becomes JSON null, so the key is present in the answer either way.
nlohmann::json optional_text(const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(); }

std::string too_large(std::uint64_t bytes, std::uint64_t limit) {
  return "The update is larger than announced (" + std::to_string(bytes) + " bytes, at most " + std::to_string(limit) +
         ")";
}

}  // namespace

UpdaterSettings updater_settings(const AppConfig& config) {
  UpdaterSettings s;
  s.endpoints = config.updater.endpoints;
  s.pubkey = config.updater.pubkey;
  s.current_version = config.version;
  const QByteArray target = qgetenv("QUORVALE_UPDATE_TARGET");
  // An empty variable counts the same as an unset one, so the running executable stays the target.
  s.install_target = target.isEmpty() ? QCoreApplication::applicationFilePath().toStdString() : target.toStdString();
  s.extra_ca_file = qgetenv("QUORVALE_UPDATE_CA_FILE").toStdString();
  return s;
}

// State of one check, carried from endpoint to endpoint. The finished handler of each request
// holds the shared pointer, which keeps the job alive between requests. `next` is the index of the
// endpoint to ask next; `failures` collects the reasons for the final error text.
struct Updater::CheckJob {
  Responder respond;
  std::size_t next = 0;
  std::vector<std::string> failures;
};

// One transfer in progress. The release owns it only while it runs, so a non-null pointer is what
// marks the release as busy. `download` fills the fields by position, so their order must match
// the initializer there.
struct Updater::Download {
  QPointer<QNetworkReply> reply;
  std::unique_ptr<StagedFile> file;
  SignedFileCheck check;
  Events events;
  Responder respond;
  bool then_install = false;
  std::uint64_t limit = kMaxUpdateBytes;
  bool started = false;
  std::uint64_t received = 0;
  // Why this side stopped the transfer. It is reported in preference to the reply's own error,
  // which would only tell of the abort.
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
    // The replies are children of the network manager. Their handlers capture `this`, and
    // destroying a running reply could still emit signals, so the handlers are cut before any
    // member goes.
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) QObject::disconnect(reply, nullptr, reply, nullptr);
  }
}

void Updater::configure(UpdaterSettings settings) {
  settings_ = std::move(settings);
  if (settings_.pubkey.empty()) {
    // An unusable key is no fatal error: `key_` stays empty and `key_error_` keeps the reason,
    // which `check` later gives to the caller.
    qCInfo(lcUpdater) << "updates are off: this build has no update signing key";
  } else if (key_ = parse_update_public_key(settings_.pubkey, &key_error_); !key_) {
    qCWarning(lcUpdater) << "updates are off: the configured signing key is unusable:" << key_error_.c_str();
  }
  if (!settings_.extra_ca_file.empty()) {
    const auto extra = QSslCertificate::fromPath(QString::fromStdString(settings_.extra_ca_file), QSsl::Pem);
    if (extra.isEmpty()) qCWarning(lcUpdater) << "no certificate in" << settings_.extra_ca_file.c_str();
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

// Starts a request, or returns null with `error` set when the address is not https with a host.
// The caller connects its own handlers and has to release the reply with `deleteLater`.
QNetworkReply* Updater::get(const QUrl& url, std::string* error) {
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    *error = "Refused " + url.toDisplayString().toStdString() + ": updates travel over https only";
    return nullptr;
  }
  QNetworkRequest request(url);
  // Under this policy Qt holds each redirect until `redirectAllowed` is emitted, which gives the
  // handler below the chance to look at the new address before anything is sent there.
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
    // The property must be set before `abort`, because `abort` emits finished and the handlers
    // read the property there.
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

// Asks the next endpoint and returns; its finished handler calls this method again on failure. The
// loop itself only repeats for addresses that `get` turns down at once. `next` advances before the
// request, so an endpoint is asked at most once per check and the chain ends.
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
          // A valid manifest ends the search, even when its version turns out not to be newer;
          // later endpoints are not asked.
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
  // Two failures read "... (first; second)"; with no endpoints configured the parentheses are left
  // out.
  for (std::size_t i = 0; i < job->failures.size(); ++i) text += (i ? "; " : " (") + job->failures[i];
  if (!job->failures.empty()) text += ")";
  qCDebug(lcUpdater) << text.c_str();
  job->respond(fail(text));
}

void Updater::offer(ReleaseManifest manifest, const Responder& respond) {
  const auto order = compare_versions(manifest.version, settings_.current_version);
  if (!order) return respond(fail("The installed version " + settings_.current_version + " is not a semantic version"));
  // The same or an older version answers null, meaning no update. With 1.2.0 installed,
  // 1.2.0+build.7 compares as 0 and ends here, while 1.3.0 gives 1 and is offered.
  if (*order <= 0) return respond(ok(nullptr));
  const std::uint64_t rid = next_rid_++;
  // Built before the manifest is moved into the release below, since it reads the manifest's
  // fields.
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
  // The staged file comes before the request, so a directory that cannot be written fails without
  // any network traffic. If the request is then refused, the file is deleted on return.
  auto file = StagedFile::create(settings_.install_target, &error);
  if (!file) return respond(fail(error));
  QNetworkReply* reply = get(QUrl(QString::fromStdString(release->manifest.url)), &error);
  if (!reply) return respond(fail(error));
  reply->setReadBufferSize(kDownloadBufferBytes);
  // The announced size can only lower the cap: 10,000,000 announced bytes give that limit, while
  // no size, or one above 512 MiB, gives 512 MiB.
  const std::uint64_t limit = std::min(release->manifest.size.value_or(kMaxUpdateBytes), kMaxUpdateBytes);
  // The key can be dereferenced here because a release exists only after `check` has found one.
  release->download = std::make_unique<Download>(Download{reply, std::move(file),
                                                          SignedFileCheck(*key_, release->manifest.signature),
                                                          std::move(events), std::move(respond), then_install, limit,
                                                          false, 0, {}});
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, rid] { on_download_data(rid); });
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, rid] { on_download_finished(rid); });
}

namespace {

// Moves what has arrived into the staged file and the signature check. Empty when all is well.
// Nothing beyond the download's limit is ever written, whatever the server announced.
template <class Download>
std::string take_arrived(Download& d) {
  QNetworkReply* reply = d.reply;
  if (!d.started) {
    // The body of an error page is no update.
    if (std::string failure = reply_failure(reply); !failure.empty()) return failure;
    // The announced length allows an early refusal but may be absent, so the running count further
    // down is what enforces the limit.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toULongLong() > d.limit) return too_large(length.toULongLong(), d.limit);
    d.started = true;
    nlohmann::json data = nlohmann::json::object();
    if (length.isValid()) data["contentLength"] = length.toLongLong();
    d.events({{"event", "Started"}, {"data", data}});
  }
  const QByteArray chunk = reply->readAll();
  if (chunk.isEmpty()) return {};
  const auto size = static_cast<std::size_t>(chunk.size());
  // Tested before the write: with a limit of 1000 and 900 bytes received, a chunk of 200 makes
  // 1100 and is refused whole.
  if (d.received + size > d.limit) return too_large(d.received + size, d.limit);
  d.received += size;
  std::string failure;
  if (!d.file->write(chunk.constData(), size, &failure)) return failure;
  d.check.update(reinterpret_cast<const unsigned char*>(chunk.constData()), size);
  d.events({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
  return {};
}

}  // namespace

void Updater::on_download_data(std::uint64_t rid) {
  Release* release = find(rid);
  // Once a failure is recorded, further data is ignored, so the first reason is the one reported.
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
  auto refuse = [&](const std::string& text) {
    qCWarning(lcUpdater) << text.c_str();
    d->respond(fail(text));
  };
  std::string failure = d->failure;
  if (failure.empty()) failure = reply_failure(d->reply);
  // Drains what arrived after the last readyRead. For a reply that never signalled data, this is
  // also where the Started event is sent.
  if (failure.empty()) failure = take_arrived(*d);
  if (!failure.empty()) return refuse("The update download failed: " + failure);
  d->events({{"event", "Finished"}});

  // The verdict covers the whole file, so it can only be asked for after the last bytes were taken
  // and must come before any commit.
  const SignatureCheck verdict = d->check.finish();
  if (!verdict.valid) return refuse("The update was refused: " + verdict.reason);
  if (d->then_install) {
    std::string error;
    if (!d->file->commit(&error)) return refuse(error);
    qCInfo(lcUpdater) << "installed" << release->manifest.version.c_str() << "as" << settings_.install_target.c_str();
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
  // Dropped whether or not the commit worked: another install of this release needs a new download
  // first.
  release->verified.reset();
  if (done) {
    qCInfo(lcUpdater) << "installed" << release->manifest.version.c_str() << "as" << settings_.install_target.c_str();
  } else {
    qCWarning(lcUpdater) << error.c_str();
  }
  respond(done ? ok(nullptr) : fail(error));
}

void Updater::close(std::uint64_t rid, Responder respond) {
  const auto it = releases_.find(rid);
  if (it == releases_.end()) return respond(fail("No update with resource id " + std::to_string(rid)));
  // The entry leaves the map before anyone is answered, so a responder that calls back in no
  // longer finds this id.
  const std::unique_ptr<Release> release = std::move(it->second);
  releases_.erase(it);
  if (release->download) {
    if (QNetworkReply* reply = release->download->reply) {
      // Cut first, because `abort` emits finished; the pending download is answered here instead,
      // ahead of the close itself.
      QObject::disconnect(reply, nullptr, reply, nullptr);
      reply->abort();
      reply->deleteLater();
    }
    release->download->respond(fail("The update was closed before its download ended"));
  }
  respond(ok(nullptr));
}

}  // namespace shell
