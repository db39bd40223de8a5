#pragma once
// The page of every application window. It only ever shows the application's own pages: a
// navigation away from the asset scheme is refused, and a new window a page asks for is never
// opened in the application; an external address goes to the system's default handler instead.

#include <QWebEnginePage>

namespace shell {

class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  AppPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

}  // namespace shell
