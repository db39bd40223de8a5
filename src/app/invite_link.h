#pragma once
// Invite addresses given to the application (on its command line, or by a later launch): the
// invite page they lead to opens in main.

#include <QStringList>

#include <optional>
#include <string>

namespace shell {
class Shell;
}

namespace app {

// Published to main only; a reserved name, so no page can send it.
inline constexpr const char kOpenInviteEvent[] = "quorvale://open-invite";

// "/invite/<token>" for an http(s) invite address ("<site>/invite/<32 hex digits>", query and
// fragment aside); nothing for any other text.
std::optional<std::string> invite_path_of(const QString& argument);
// The first invite address among the arguments.
std::optional<std::string> invite_path_in(const QStringList& arguments);

// Main's page is told at once when it listens; otherwise the path waits until the page takes it.
void open_invite(shell::Shell& shell, const std::string& path);
void keep_invite(const std::string& path);
std::optional<std::string> take_invite();

}  // namespace app
