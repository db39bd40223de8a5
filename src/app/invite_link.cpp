#include "app/invite_link.h"

#include "shell/shell.h"

#include <QRegularExpression>
#include <QUrl>

#include <mutex>

namespace app {

namespace {

std::mutex g_mutex;
// The one invite still waiting for main's page; a newer one replaces it.
std::optional<std::string> g_waiting;

}  // namespace

std::optional<std::string> invite_path_of(const QString& argument) {
  static const QRegularExpression kPath(QStringLiteral("^/invite/([0-9a-f]{32})$"));
  const QUrl url(argument, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) return std::nullopt;
  if (url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
  const auto match = kPath.match(url.path(QUrl::FullyEncoded));
  if (!match.hasMatch()) return std::nullopt;
  return "/invite/" + match.captured(1).toStdString();
}

std::optional<std::string> invite_path_in(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    if (auto path = invite_path_of(argument)) return path;
  }
  return std::nullopt;
}

void keep_invite(const std::string& path) {
  std::lock_guard lock(g_mutex);
  g_waiting = path;
}

std::optional<std::string> take_invite() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_waiting, std::nullopt);
}

void open_invite(shell::Shell& shell, const std::string& path) {
  // Kept first, so a page that starts listening right now still finds it; taken back when told.
  keep_invite(path);
  if (shell.events().publish(kOpenInviteEvent, nlohmann::json{{"path", path}}, std::string("main")) > 0) take_invite();
}

}  // namespace app
