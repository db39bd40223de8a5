#include "shell/app_page.h"

#include "shell/plugins/link_opener.h"
#include "shell/scheme_handler.h"

#include <QDebug>
#include <QWebEngineNewWindowRequest>

namespace shell {

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // window.open(url), and target="_blank" links the page script did not take. createWindow has
  // already declined a window of our own; the request is never adopted here either.
  connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
    const QUrl url = request.requestedUrl();
    if (!open_external(url.toString(QUrl::FullyEncoded).toStdString()).empty()) {
      qWarning().noquote() << "refused a new window for a" << url.scheme() << "address";
    }
  });
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  // Frames inside a page are the page's business; the window itself stays on our own pages.
  if (!is_main_frame) return true;
  if (url.scheme() == QLatin1String(kAssetScheme)) return true;
  qWarning().noquote() << "refused to navigate an application window to a" << url.scheme() << "address";
  return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType) { return nullptr; }

}  // namespace shell
