/*
 * Builder collects managed state, plugins and hooks, then creates the QApplication and a Shell
 * that runs until the event loop ends. Shell::run initialises the plugins, sets up the web
 * profile, opens the configured windows and tears things down in a fixed order. Page commands
 * arrive in dispatch through each window's Bridge; names starting with "plugin:" go to the plugins
 * after a permission check, other names to the application's dispatcher. The windows share one
 * profile, event bus and registry, all owned by Shell, so they must be gone before it is.
 */
#include "shell/shell.h"

#include "shell/args.h"
#include "shell/bridge.h"
#include "shell/main_thread.h"
#include "shell/app_icon.h"
#include "shell/app_origin.h"
#include "shell/clipped_text.h"
#include "shell/downloads.h"
#include "shell/app_page.h"
#include "shell/plugins/builtin.h"
#include "shell/plugins/link_opener.h"
#include "shell/render_backend.h"
#include "shell/scheme_handler.h"
#include "shell/web_window.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QWidget>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEngineProfile>

#include <algorithm>
#include <iostream>

namespace shell {

namespace {
// Tells the window's own page when it is resized or gains or loses focus.
class WindowEventRelay : public QObject {
 public:
  WindowEventRelay(EventBus& events, std::string label, QObject* parent)
      : QObject(parent), events_(events), label_(std::move(label)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    if (event->type() == QEvent::Resize) {
      // Sizes go out in device pixels, cut to whole numbers: a width of 801 at a ratio of 1.25 is
      // 1001.25 and is published as 1001.
      const double dpr = w->devicePixelRatioF();
      events_.publish("quorvale://resize",
                   {{"width", static_cast<int>(w->width() * dpr)}, {"height", static_cast<int>(w->height() * dpr)}}, label_);
    } else if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
      events_.publish("quorvale://focus", event->type() == QEvent::WindowActivate, label_);
    }
    return false;
  }

 private:
  EventBus& events_;
  std::string label_;
};
}  // namespace

Shell::Shell(Context context, std::unordered_map<std::type_index, std::any> state,
             std::vector<std::unique_ptr<Plugin>> plugins, Dispatcher dispatcher)
    : context_(std::move(context)), state_(std::move(state)), plugins_(std::move(plugins)),
      dispatcher_(std::move(dispatcher)) {
  // Built-in plugins come last, so an application plugin of the same name is asked first and can
  // leave a command to them by returning false from handle.
  plugins_.push_back(std::make_unique<EventPlugin>(events_));
  plugins_.push_back(std::make_unique<WindowPlugin>());
  plugins_.push_back(std::make_unique<AppPlugin>());
  // Long polls (a media read waits up to a second) must not starve short commands.
  pool_.setMaxThreadCount(16);
}

// run waits as well, but not when a plugin ends it early or it throws; tasks must finish while the
// members they can reach still exist.
Shell::~Shell() { pool_.waitForDone(); }

QUrl Shell::page_url(const std::string& page) const {
  return QUrl(QString::fromLatin1(kAssetOrigin) + "/" + QString::fromStdString(page));
}

WebWindow* Shell::create_window(const WindowConfig& config, const std::string& page, std::string* error) {
  // Checked first because the WebWindow constructor registers itself without looking at whether
  // the label was accepted.
  if (windows_.find(config.label)) {
    if (error) *error = "a window with label `" + config.label + "` already exists";
    return nullptr;
  }
  auto* bridge = new Bridge(config.label, [this](CommandCall call) { dispatch(std::move(call)); }, bytes_);
  // The profile exists only once run has created it, so a plugin's init cannot open windows yet.
  // The window takes ownership of the bridge.
  auto* window = new WebWindow(config, page_url(page), *profile_, bridge, windows_);
  window->installEventFilter(new WindowEventRelay(events_, config.label, window));
  QObject::connect(window->app_page(), &AppPage::windowRequested, window,
                   [this, label = config.label](const QUrl& url, bool user) { window_requested(label, url, user); });
  return window;
}

bool Shell::allowed(const std::string& label, const std::string& command) const {
  // Label and command must stand in the same set; a window listed in one set gains nothing from
  // the commands of another.
  return std::any_of(context_.config.permissions.begin(), context_.config.permissions.end(), [&](const auto& set) {
    return std::find(set.windows.begin(), set.windows.end(), label) != set.windows.end() &&
           std::find(set.commands.begin(), set.commands.end(), command) != set.commands.end();
  });
}

void Shell::window_requested(const std::string& label, const QUrl& url, bool user) {
  const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
  // The same rules as the link opener's command: a window without it opens nothing.
  if (!allowed(label, "plugin:shell|open")) {
    qWarning().noquote() << "refused a new window from" << QString::fromStdString(label);
    return;
  }
  // The application's own pages open in main, the one window that shows them.
  if (is_app_origin(url)) {
    if (WebWindow* main = windows_.find("main")) {
      main->load(url);
      main->show_and_focus();
    } else {
      qWarning().noquote() << "no main window to open" << logged_address(url) << "in";
    }
    return;
  }
  // Application pages were handled above and need no click; only foreign addresses do.
  if (!user) {
    qWarning().noquote() << "refused to open an address outside the application without a click of the user";
    return;
  }
  if (const std::string error = open_external(address); !error.empty()) qWarning().noquote() << QString::fromStdString(error);
}

void Shell::dispatch(CommandCall call) {
  try {
    if (call.name.rfind("plugin:", 0) == 0) {
      const auto bar = call.name.find('|');
      // For "plugin:shell|open" the bar is at 12, so characters 7 to 11 give "shell" and the text
      // after the bar gives "open". Without a bar both parts stay empty.
      const std::string service = bar == std::string::npos ? "" : call.name.substr(7, bar - 7);
      const std::string command = bar == std::string::npos ? "" : call.name.substr(bar + 1);
      for (auto& plugin : plugins_) {
        if (plugin->name() != service) continue;
        // The sets are searched for the full name, prefix included, not for the part after the
        // bar.
        if (!allowed(call.window_label, call.name)) {
          call.respond(fail(service + "." + command + " not allowed on window \"" + call.window_label + "\""));
          return;
        }
        // False passes the call on to a later plugin of the same name, and to the not-found reply
        // if none takes it.
        if (plugin->handle(command, call)) return;
      }
      call.respond(fail(not_found_text(call.name)));
      return;
    }
    if (dispatcher_ && dispatcher_(*this, call)) return;
    call.respond(fail(not_found_text(call.name)));
  } catch (const std::exception& e) {
    // The caller still gets an answer, and the exception does not run on into the Qt event loop.
    call.respond(fail(e.what()));
  }
}

int Shell::run(const SetupHook& setup, const QuitHook& on_quit) {
  main_thread_start();
  // Before the web engine starts: a second launch that hands over to the running instance ends
  // here, without paying for an engine it will never use.
  for (auto& plugin : plugins_) {
    if (!plugin->init(*this)) {
      main_thread_stop();
      return 0;
    }
  }

  const QString data_dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/quorvale";
  QDir().mkpath(data_dir);
  // Giving the profile a name makes it keep its data on disk; an unnamed one would be off the
  // record.
  profile_ = std::make_unique<QWebEngineProfile>(QStringLiteral("quorvale"));
  profile_->setPersistentStoragePath(data_dir + "/webengine");
  profile_->setCachePath(data_dir + "/cache");
  profile_->installUrlSchemeHandler(kAssetScheme, new AssetSchemeHandler(context_.config, *context_.assets, bytes_, profile_.get()));
  save_page_downloads(*profile_, windows_, QUrl(QString::fromStdString(context_.config.service_origin)));

  // Without windows there is nothing left to do; closing the splash while main is still hidden
  // must not count as the last window going away.
  QApplication::setQuitOnLastWindowClosed(false);
  for (const auto& w : context_.config.windows) {
    std::string error;
    WebWindow* window = create_window(w, w.page, &error);
    if (!window) throw std::runtime_error(error);
    // Main is the application: once it is closed nothing may stay behind, not even an overlay
    // that would keep a windowless process alive and swallow every later launch.
    QObject::connect(window, &QObject::destroyed, qApp, [this, label = w.label] {
      // ~WebWindow has already freed the label when destroyed is emitted, so empty() no longer
      // counts this window.
      if (label == "main" || windows_.empty()) QCoreApplication::quit();
    });
    if (w.visible) window->show_and_focus();
  }
  if (setup) setup(*this);
  const int status = QApplication::exec();
  // Hidden first, so no window lingers on screen while the quit hook joins threads. all() returns
  // a copy, which the deletes below rely on, since each one erases its own registry entry.
  for (WebWindow* w : windows_.all()) w->hide();
  if (on_quit) on_quit();
  main_thread_stop();
  // Pages must go before the profile they were made with.
  for (WebWindow* w : windows_.all()) delete w;
  pool_.waitForDone();
  return status;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_quit(QuitHook hook) {
  on_quit_ = std::move(hook);
  return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(Dispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

int Builder::run(Context context, int argc, char** argv) {
  // The scheme and the shared-context attribute must both be set before the QApplication exists.
  register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(context.config.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(context.config.version));
  QApplication::setDesktopFileName(QString::fromStdString(context.config.identifier));
  QApplication::setWindowIcon(app_icon());
  choose_render_backend();
  // Moves the builder's contents out, so a builder runs once. Declared after app, the shell is
  // destroyed before it.
  Shell shell(std::move(context), std::move(state_), std::move(plugins_), std::move(dispatcher_));
  return shell.run(setup_, on_quit_);
}

}  // namespace shell
