/*
 * Builds a top-level window around one web page. The constructor sets the window flags, attaches
 * the scripts, web channel and permission handling to the page, sizes and places the window,
 * registers its label and loads the address last, so the first document already finds the bridge.
 * The window stays hidden until it is shown, for instance by show_and_focus. Closing it deletes
 * it, and the destructor frees the label.
 */
#include "shell/web_window.h"

#include "shell/app_origin.h"
#include "shell/app_page.h"
#include "shell/bridge.h"
#include "shell/context_menu.h"
#include "shell/media_permission.h"
#include "shell/plugins/link_opener.h"
#include "shell/window_registry.h"
#include "shell/x11_window_state.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace shell {

WebWindow::WebWindow(const WindowConfig& config, const QUrl& url, QWebEngineProfile& profile, Bridge* bridge,
                     WindowRegistry& registry)
    : QWebEngineView(static_cast<QWidget*>(nullptr)), label_(config.label), bridge_(bridge), registry_(registry) {
  setAttribute(Qt::WA_DeleteOnClose);
  bridge_->setParent(this);

  Qt::WindowFlags flags = Qt::Window;
  if (config.skip_taskbar) flags = Qt::Tool;  // a tool window stays out of the task bar and switcher
  if (!config.decorations) flags |= Qt::FramelessWindowHint;
  if (config.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (!config.focus) flags |= Qt::WindowDoesNotAcceptFocus;
  setWindowFlags(flags);
  setWindowTitle(QString::fromStdString(config.title));

  auto* page = new AppPage(&profile, this);
  page_ = page;
  if (config.transparent) {
    // Both settings are needed: the page paints its own opaque background unless told otherwise,
    // whatever the widget allows.
    setAttribute(Qt::WA_TranslucentBackground);
    page->setBackgroundColor(Qt::transparent);
  }

  QWebEngineScript bootstrap;
  bootstrap.setName(QStringLiteral("quorvale-bridge"));
  // Runs before the page's own scripts and in their world, so they can use what it defines; frames
  // inside the page do not get it.
  bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bootstrap.setWorldId(QWebEngineScript::MainWorld);
  bootstrap.setRunsOnSubFrames(false);
  bootstrap.setSourceCode(Bridge::bootstrap_script(label_));
  page->scripts().insert(bootstrap);

  QWebEngineScript link_opener;
  link_opener.setName(QStringLiteral("quorvale-link-opener"));
  link_opener.setInjectionPoint(QWebEngineScript::DocumentCreation);
  link_opener.setWorldId(QWebEngineScript::MainWorld);
  link_opener.setRunsOnSubFrames(false);
  link_opener.setSourceCode(link_opener_script());
  page->scripts().insert(link_opener);

  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("bridge"), bridge_);
  page->setWebChannel(channel, QWebEngineScript::MainWorld);
  // Only documents of the application's own origin reach native code; a foreign document the
  // engine let in without asking (an about: page, say) gets refusals.
  bridge_->set_document_check([page] { return is_app_origin(page->url()); });
  answer_permission_requests(*page, label_);
  setPage(page);

  const QSize size(config.size.width, config.size.height);
  if (!config.resizable) {
    setFixedSize(size);
  } else {
    resize(size);
    if (config.min_size) setMinimumSize(config.min_size->width, config.min_size->height);
  }
  if (config.center) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      // An 800 by 600 window in a free area of 1920 by 1040 at the origin: the centre is (959,
      // 519), so the window moves to (559, 219).
      move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
  }
  // Must come before the first show, since the request is sent on show events.
  if (config.skip_taskbar) keep_out_of_taskbar(*this);
  registry_.add(label_, this);
  load(url);
}

WebWindow::~WebWindow() { registry_.remove(label_, this); }

void WebWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  if (!menu) return;
  QAction* const editing[] = {pageAction(QWebEnginePage::Cut), pageAction(QWebEnginePage::Copy),
                              pageAction(QWebEnginePage::Paste), pageAction(QWebEnginePage::SelectAll)};
  keep_only(*menu, editing);
  // The menu deletes itself when it closes; an empty one is never shown, so it is deleted by hand.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  menu->popup(event->globalPos());
}

void WebWindow::show_and_focus() {
  // Clears only the minimised bit, so a maximised window comes back maximised.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

}  // namespace shell
