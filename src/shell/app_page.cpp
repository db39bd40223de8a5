#include <cstdio>
#include "shell/app_page.h"

#include "shell/plugins/link_opener.h"
#include "shell/scheme_handler.h"

#include <QDebug>
#include <QWebEngineNewWindowRequest>

namespace shell {

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) { qWarning() << "DBG AppPage";
  // window.open(url) and target="_blank" links the page script did not take: leaving the request
  // unhandled makes the engine ask createWindow, which declines.
  connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
    const QUrl url = request.requestedUrl(); qWarning() << "DBG newWindowRequested" << url; { FILE* f = fopen("/tmp/dbgnav.txt", "a"); fprintf(f, "newwin %s\n", qPrintable(url.toString())); fclose(f); }
    if (!open_external(url.toString(QUrl::FullyEncoded).toStdString()).empty()) {
      qWarning().noquote() << "refused a new window for a" << url.scheme() << "address";
    }
  });
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) { qWarning() << "DBG nav" << url << is_main_frame; { FILE* f = fopen("/tmp/dbgnav.txt", "a"); fprintf(f, "nav %s %d\n", qPrintable(url.toString()), (int)is_main_frame); fclose(f); }
  // Frames inside a page are the page's business; the window itself stays on our own pages.
  if (!is_main_frame) return true;
  if (url.scheme() == QLatin1String(kAssetScheme)) return true;
  qWarning().noquote() << "refused to navigate an application window to a" << url.scheme() << "address";
  return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType) { qWarning() << "DBG createWindow"; { FILE* f = fopen("/tmp/dbgnav.txt", "a"); fprintf(f, "createWindow\n"); fclose(f); } return nullptr; }

}  // namespace shell
