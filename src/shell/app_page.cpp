#include "shell/app_page.h"

#include "shell/app_origin.h"
#include "shell/clipped_text.h"

#include <QDebug>
#include <QWebEngineNewWindowRequest>

namespace shell {

namespace {

// Where a window was sent, for the log: scheme, host and port, never what follows or credentials.
QString where(const QUrl& url) {
  return logged_address(url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

}  // namespace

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
    if (is_app_origin(url)) {
      last = url;
    } else if (!last.isEmpty() && !url.isEmpty()) {
      qWarning().noquote() << "an application window was taken to" << where(url) << "; going back";
      load(last);
    }
  });
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  // Frames inside a page are the page's business; the window itself stays on our own pages,
  // which means our origin exactly: another host or a port of our scheme would only end on the
  // engine's error page, with the member's unsent text gone.
  if (!is_main_frame) return true;
  if (is_app_origin(url)) return true;
  qWarning().noquote() << "refused to navigate an application window to" << where(url);
  return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType) { return nullptr; }

}  // namespace shell
