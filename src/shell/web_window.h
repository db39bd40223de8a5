#pragma once
// A labelled top-level window showing one page of the application.

#include "shell/app_config.h"

#include <QWebEngineView>

#include <string>

class QWebChannel;
class QWebEngineProfile;

namespace shell {

class AppPage;
class Bridge;
class BytesStore;
class WindowRegistry;

class WebWindow : public QWebEngineView {
  Q_OBJECT
 public:
  WebWindow(const WindowConfig& config, const QUrl& url, QWebEngineProfile& profile, Bridge* bridge,
            WindowRegistry& registry);
  ~WebWindow() override;

  const std::string& label() const { return label_; }
  Bridge& bridge() const { return *bridge_; }
  AppPage* app_page() const { return page_; }

  // Shows the window, restored if it was minimised, above the others and with the keyboard focus.
  void show_and_focus();

 protected:
  // The engine's menu with its editing actions only; none at all where it has none to offer.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::string label_;
  Bridge* bridge_;  // child of this window
  AppPage* page_ = nullptr;  // child of this window
  WindowRegistry& registry_;
};

}  // namespace shell
