#pragma once
// Our web-view application shell: managed state, plugins, the command dispatcher, labelled
// windows created from the configuration, and the event loop.

#include "shell/app_config.h"
#include "shell/asset_table.h"
#include "shell/bytes_store.h"
#include "shell/command.h"
#include "shell/event_bus.h"
#include "shell/window_registry.h"

#include <QThreadPool>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

class QWebEngineProfile;
class QUrl;

namespace shell {

class Shell;
class WebWindow;

// What the application is built from: the configuration and the embedded web client.
struct Context {
  AppConfig config;
  const AssetTable* assets = nullptr;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Runs once the application object exists, before the windows are created. False ends the
  // process quietly (a second instance that handed over to the first, say).
  virtual bool init(Shell&) { return true; }
  // A call of "plugin:<name>|<command>" that the calling window is allowed to make.
  virtual bool handle(const std::string& /*command*/, CommandCall& /*call*/) { return false; }
};

using Dispatcher = std::function<bool(Shell&, CommandCall&)>;
using SetupHook = std::function<void(Shell&)>;
// Runs on the UI thread once the event loop has ended, while the windows still exist: the place
// to stop what the application started (sessions, captures) and join its threads.
using QuitHook = std::function<void()>;

class Shell {
 public:
  Shell(Context context, std::unordered_map<std::type_index, std::any> state, std::vector<std::unique_ptr<Plugin>> plugins,
        Dispatcher dispatcher);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  template <class T>
  std::shared_ptr<T> state() const {
    auto it = state_.find(typeid(T));
    return it == state_.end() ? nullptr : std::any_cast<std::shared_ptr<T>>(it->second);
  }

  const AppConfig& config() const { return context_.config; }
  WindowRegistry& windows() { return windows_; }  // UI thread only
  QThreadPool& async_pool() { return pool_; }
  EventBus& events() { return events_; }

  // The address of an application page, e.g. "index.html?annotation=x".
  QUrl page_url(const std::string& page) const;
  // UI thread only. Null with `error` set when the label is taken.
  WebWindow* create_window(const WindowConfig& config, const std::string& page, std::string* error);

  // Entry for every command call of every window (UI thread).
  void dispatch(CommandCall call);

  // Whether the permission sets let the window `label` call the shell command `command`.
  bool allowed(const std::string& label, const std::string& command) const;

  // Runs the plugins' set-up, creates the configured windows, runs the setup hook and then the
  // event loop; when the loop ends, runs the quit hook. Returns the process exit status. Closing
  // `main` ends the application, whatever other windows are open.
  int run(const SetupHook& setup, const QuitHook& on_quit = {});

 private:
  // A page asked for a new window (a `_blank` link, window.open()).
  void window_requested(const std::string& label, const QUrl& url, bool user);

  Context context_;
  std::unordered_map<std::type_index, std::any> state_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  Dispatcher dispatcher_;
  WindowRegistry windows_;
  BytesStore bytes_;
  EventBus events_;
  QThreadPool pool_;
  std::unique_ptr<QWebEngineProfile> profile_;
};

class Builder {
 public:
  Builder& setup(SetupHook hook);
  Builder& on_quit(QuitHook hook);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_[typeid(T)] = std::move(value);
    return *this;
  }
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(Dispatcher dispatcher);
  // Builds the application object and runs it; does not return while the application runs.
  int run(Context context, int argc, char** argv);

 private:
  SetupHook setup_;
  QuitHook on_quit_;
  std::unordered_map<std::type_index, std::any> state_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  Dispatcher dispatcher_;
};

}  // namespace shell
