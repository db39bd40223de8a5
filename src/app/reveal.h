#pragma once

namespace shell {
class Shell;
}

namespace app {

// The shell whose windows a reveal acts on; set once by the setup hook, on the UI thread.
void set_reveal_target(shell::Shell* shell);

// Closes the splash window and shows and focuses main. Any thread; never fails; calling it again
// only shows and focuses main again.
void reveal_main_window();

}  // namespace app
