#include "shell/scheme_handler.h"

#include "shell/bytes_store.h"
#include "shell/content_policy.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace shell {

void register_asset_scheme() {
  QWebEngineUrlScheme scheme(kAssetScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure so the pages get a secure context (media devices, workers, storage); CORS-enabled so
  // module scripts and worklets load from it. No local access: the pages never need a file of
  // the computer, and a page that is tricked into asking must not get one.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(const AppConfig& config, const AssetTable& assets, BytesStore& bytes,
                                       QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), config_(config), assets_(assets), bytes_(bytes), cache_(assets) {}

namespace {
void reply_bytes(QWebEngineUrlRequestJob* job, const QByteArray& mime, QByteArray data) {
  auto* buffer = new QBuffer(job);  // the job owns it and outlives the read
  buffer->setData(std::move(data));
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime, buffer);
}

// A raw-byte answer served from its own memory: a batch of several MiB is not copied again
// on its way to the page.
class OwnedBytesBuffer final : public QBuffer {
 public:
  OwnedBytesBuffer(std::vector<unsigned char> bytes, QObject* parent) : QBuffer(parent), bytes_(std::move(bytes)) {
    setData(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes_.data()), static_cast<qsizetype>(bytes_.size())));
  }
  ~OwnedBytesBuffer() override {
    // The view goes before the memory it shows.
    close();
    setData(QByteArray());
  }

 private:
  std::vector<unsigned char> bytes_;
};
}  // namespace

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String("localhost")) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const std::string path = url.path(QUrl::FullyEncoded).toStdString();

  if (path.rfind(kBytesPathPrefix, 0) == 0) {
    auto bytes = bytes_.take(path.substr(std::string_view(kBytesPathPrefix).size()));
    if (!bytes) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new OwnedBytesBuffer(std::move(*bytes), job);  // the job owns it and outlives the read
    buffer->open(QIODevice::ReadOnly);
    job->reply("application/octet-stream", buffer);
    return;
  }

  auto asset = cache_.resolve(path);
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (asset->key.ends_with(".html")) {
    const std::string nonce = new_nonce();
    const std::string policy =
        page_policy(config_.content_security_policy, assets_.script_hashes, assets_.inline_hashes(asset->key), nonce);
    const std::string page =
        prepare_page(std::string_view(asset->bytes.constData(), static_cast<std::size_t>(asset->bytes.size())), policy, nonce);
    reply_bytes(job, "text/html;charset=utf-8", QByteArray::fromStdString(page));
    return;
  }
  reply_bytes(job, QByteArray::fromStdString(mime_type_for(asset->key)), asset->bytes);
}

}  // namespace shell
