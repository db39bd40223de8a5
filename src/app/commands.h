#pragma once
// The application's native commands: the shell hands every call that is not its own here.

#include "shell/command.h"

#include <optional>
#include <string_view>
#include <vector>

namespace shell {
class Shell;
}

namespace app {

// True when `call` names one of the application's commands (an answer has been or will be sent).
bool dispatch_command(shell::Shell& shell, shell::CommandCall& call);

std::vector<std::string_view> command_names();

// What a call of `command` from the window `window` is answered when that window may not call it
// (before any argument is looked at); nothing when it may, or when the command is not one of ours.
std::optional<shell::Answer> window_refusal(std::string_view command, std::string_view window);

// At exit: a keyring prompt nobody answers must not hold the application open.
void cancel_keyring_prompts();

}  // namespace app
