#include "shell/downloads.h"

#include "shell/app_origin.h"
#include "shell/clipped_text.h"
#include "shell/download_name.h"
#include "shell/web_window.h"
#include "shell/window_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <string>

namespace shell {

namespace {

Q_LOGGING_CATEGORY(lcDownloads, "quorvale.downloads")

// The window whose page saves files: the one that shows the conversations and their attachments.
constexpr std::string_view kSavingWindow = "main";

bool is_web(const QUrl& url) { return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"); }

// The service's own address: its scheme, host and port exactly, and no credentials in it.
bool on_service(const QUrl& address, const QUrl& service_origin) {
  return is_web(address) && is_web(service_origin) && address.userInfo().isEmpty() &&
         address.scheme() == service_origin.scheme() && address.host() == service_origin.host() &&
         address.port(address.scheme() == QLatin1String("https") ? 443 : 80) ==
             service_origin.port(service_origin.scheme() == QLatin1String("https") ? 443 : 80);
}

// "blob:quorvale://localhost/<id>": an object URL that a document of the application made.
bool app_object_url(const QUrl& address) {
  return address.scheme() == QLatin1String("blob") && is_app_origin(QUrl(address.path(QUrl::FullyEncoded)));
}

std::string label_of(const WindowRegistry& windows, const QWebEnginePage* page) {
  if (!page) return {};
  for (const WebWindow* window : windows.all()) {
    if (window->page() == page) return window->label();
  }
  return {};
}

// The download's file is ours until the engine has put the finished file in its place; a download
// that ends any other way leaves nothing behind.
void forget_unfinished(QWebEngineDownloadRequest& request, const QString& path) {
  QObject::connect(&request, &QWebEngineDownloadRequest::isFinishedChanged, &request, [&request, path] {
    if (!request.isFinished() || request.state() == QWebEngineDownloadRequest::DownloadCompleted) return;
    qCWarning(lcDownloads).noquote() << "the download of" << logged_address(request.url()) << "ended unfinished:"
                                     << request.interruptReasonString();
    if (QFileInfo(path).size() == 0) QFile::remove(path);
  });
}

void save(QWebEngineDownloadRequest& request) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    qCWarning(lcDownloads).noquote() << "no download folder to save" << logged_address(request.url()) << "in";
    return;
  }
  const QString path = reserve_download_path(folder, safe_download_name(request.suggestedFileName()));
  if (path.isEmpty()) {
    qCWarning(lcDownloads).noquote() << "the download folder" << folder << "takes no file for" << logged_address(request.url());
    return;
  }
  request.setDownloadDirectory(folder);
  request.setDownloadFileName(QFileInfo(path).fileName());
  forget_unfinished(request, path);
  request.accept();
}

}  // namespace

bool download_allowed(std::string_view label, const QUrl& page_url, const QUrl& address, const QUrl& service_origin) {
  if (label != kSavingWindow || !is_app_origin(page_url) || !address.isValid()) return false;
  return is_app_origin(address) || app_object_url(address) || on_service(address, service_origin);
}

void save_page_downloads(QWebEngineProfile& profile, const WindowRegistry& windows, QUrl service_origin) {
  QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &profile,
                   [&windows, service_origin = std::move(service_origin)](QWebEngineDownloadRequest* request) {
                     QWebEnginePage* page = request->page();
                     const std::string label = label_of(windows, page);
                     // Saving the page itself is the engine's feature, not a file the page saves.
                     if (request->isSavePageDownload() ||
                         !download_allowed(label, page ? page->url() : QUrl(), request->url(), service_origin)) {
                       // Not accepting it is the refusal: the engine drops the request and writes nothing.
                       qCWarning(lcDownloads).noquote() << "refused a download of" << logged_address(request->url())
                                                        << "from" << (label.empty() ? QStringLiteral("a page of no window")
                                                                           : "window " + logged_text(QString::fromStdString(label)));
                       return;
                     }
                     save(*request);
                   });
}

}  // namespace shell
