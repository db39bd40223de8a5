#pragma once
// The page of every application window. It only ever shows the application's own pages: a
// navigation away from the application's origin is refused, and a new window a page asks for is never
// opened in the application; the shell decides where its address goes instead.

#include <QUrl>
#include <QWebEnginePage>

namespace shell {

class AppPage : public QWebEnginePage {
  Q_OBJECT
 public:
  AppPage(QWebEngineProfile* profile, QObject* parent);

 signals:
  // A link with target="_blank" or window.open(); `user` when a click or key press of the user
  // started it, as the engine itself judged.
  void windowRequested(const QUrl& url, bool user);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

}  // namespace shell
