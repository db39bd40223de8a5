#include "app/reveal.h"

#include "shell/main_thread.h"
#include "shell/shell.h"
#include "shell/web_window.h"

namespace app {

namespace {
shell::Shell* g_shell = nullptr;  // set on the UI thread by the setup hook, read only there
}  // namespace

void set_reveal_target(shell::Shell* shell) { g_shell = shell; }

void reveal_main_window() {
  shell::post_to_main([] {
    if (!g_shell) return;
    if (auto* splash = g_shell->windows().find("splashscreen")) splash->close();
    if (auto* main = g_shell->windows().find("main")) main->show_and_focus();
  });
}

}  // namespace app
