#include "shell/app_page.h"

#include "shell/scheme_handler.h"

#include <QDebug>
#include <QWebEngineNewWindowRequest>

namespace shell {

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // window.open(url), and target="_blank" links the page script did not take. The request is
  // never adopted here: createWindow declines a window of our own.
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
    emit windowRequested(request.requestedUrl(), request.isUserInitiated());
  });
  // Chromium commits some documents (about:blank among them) without asking first. Once the
  // window has shown one of our pages, such a document is not left standing: the window goes
  // back to the page it showed.
  connect(this, &QWebEnginePage::urlChanged, this, [this, last = QUrl()](const QUrl& url) mutable {
    if (url.scheme() == QLatin1String(kAssetScheme)) {
      last = url;
    } else if (!last.isEmpty() && !url.isEmpty()) {
      qWarning().noquote() << "an application window was taken to a" << url.scheme() << "address; going back";
      load(last);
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
