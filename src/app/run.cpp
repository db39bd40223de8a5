#include "app/run.h"

#include "airplay/state.h"
#include "app/big_stack.h"
#include "app/commands.h"
#include "app/invite_link.h"
#include "app/reveal.h"
#include "shell/plugins/basic_plugins.h"
#include "shell/plugins/single_instance.h"
#include "shell/plugins/updater.h"
#include "shell/shell.h"
#include "shell/web_window.h"
#include "system_audio/capture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

namespace app {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr auto kRevealFallback = std::chrono::seconds(12);

// Everything the configuration promises is checked here, before any window exists.
shell::Context build_context() {
  shell::Context context{shell::parse_app_config(shell::embedded_app_config_json()), &shell::embedded_assets()};
  for (const auto& w : context.config.windows) {
    if (!context.assets->find("/" + w.page)) {
      throw shell::ConfigError("window \"" + w.label + "\" shows \"" + w.page + "\", which is not among the assets");
    }
  }
  return context;
}

shell::Context materialise_context() {
  std::optional<shell::Context> context;
  std::string failure;
  const bool ran = run_on_big_stack(kContextStack, [&] {
    try {
      context = build_context();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
  });
  if (!ran) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  if (!context) {
    std::string line = "the generated application context panicked during creation: " + failure;
    for (auto& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(101);
  }
  return std::move(*context);
}

constexpr auto kThreadsAtExit = std::chrono::seconds(3);

// Fires once in every run, also after an earlier reveal: main is shown and focused again. Owned
// by the run, so an application that ends sooner stops it instead of leaving it asleep.
std::jthread reveal_fallback() {
  return std::jthread([](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    if (!wake.wait_for(lock, stop, kRevealFallback, [] { return false; }) && !stop.stop_requested()) {
      reveal_main_window();
    }
  });
}

void setup(shell::Shell& shell) {
  set_reveal_target(&shell);
  if (auto* main = shell.windows().find("main")) {
    main->setWindowFlag(Qt::FramelessWindowHint, false);
  }
}

// What the application started ends before the process does: the AirPlay session and any
// capture are stopped and their threads joined, while the objects they use still exist.
void stop_media(airplay::AirPlayState& airplay_state) {
  if (!airplay::shut_down(airplay_state, kThreadsAtExit)) {
    std::fputs("the AirPlay session did not end in time\n", stderr);
  }
  if (!system_audio::shut_down(kThreadsAtExit)) std::fputs("the system-audio capture did not end in time\n", stderr);
}

}  // namespace

int run(int argc, char** argv) { return run(argc, argv, std::make_shared<airplay::AirPlayState>()); }

int run(int argc, char** argv, std::shared_ptr<airplay::AirPlayState> airplay_state) {
  std::jthread fallback;
  shell::Builder builder;
  builder.setup([&fallback](shell::Shell& shell) {
    setup(shell);
    fallback = reveal_fallback();
  });
  builder.on_quit([&fallback, state = airplay_state] {
    fallback.request_stop();
    cancel_keyring_prompts();
    stop_media(*state);
  });
  builder.manage(std::move(airplay_state));
  auto updater = std::make_unique<shell::UpdaterPlugin>();
  auto update_resources = updater->resources_plugin();
  auto relaunch = std::make_shared<shell::Relaunch>();
  // An invite address on the command line opens its page in main, whether this launch starts the
  // application or hands over to the one running.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (auto invite = invite_path_in(arguments)) keep_invite(*invite);
  const auto second_launch = [](shell::Shell& s, const QStringList& given) {
    reveal_main_window();
    if (auto invite = invite_path_in(given)) open_invite(s, *invite);
  };
  builder.plugin(std::make_unique<shell::SingleInstancePlugin>(second_launch, arguments))
      .plugin(std::move(updater))
      .plugin(std::move(update_resources))
      .plugin(std::make_unique<shell::ProcessPlugin>(relaunch))
      .plugin(std::make_unique<shell::NotificationPlugin>())
      .plugin(std::make_unique<shell::LinkOpenerPlugin>());
  builder.invoke_handler(dispatch_command);
  const int status = builder.run(materialise_context(), argc, argv);
  relaunch->start_if_requested();
  return status;
}

}  // namespace app
