#pragma once
// Desktop notifications of the web client, shown by the session's notification server
// (org.freedesktop.Notifications on the session bus). There is no permission to ask the user for
// here: notifications are "granted" exactly when a server answers.

#include "shell/shell.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QString>

namespace shell {

class NotificationSignals;

// The event a page listens to for notification actions when nothing else takes them.
inline constexpr const char* kNotificationActionEvent = "notification://action";

// Commands:
//   is_permission_granted {}            -> true when a notification server answers, else false
//   request_permission {}               -> "granted" or "denied", likewise
//   notify {options: {title, body?, ...}} -> the server's id of the shown notification, or the error text
// The title shows its first 256 characters; the icon is always the application's. Every key of
// `options` (id, tag, group, extra, ...) is kept as sent and comes back with an action.
class NotificationPlugin : public Plugin {
 public:
  NotificationPlugin();
  ~NotificationPlugin() override;
  std::string name() const override { return "notification"; }
  bool init(Shell& shell) override;
  bool handle(const std::string& command, CommandCall& call) override;

  // Called on the UI thread when the user invokes an action of a notification this run showed
  // (clicking one invokes "default"), with
  //   {"actionId": <the action's key>, "notificationId": <the server's id>, "notification": <options as sent>}
  // so the page gets back the `extra` (and everything else) it attached.
  std::function<void(const nlohmann::json&)> on_action;

 private:
  void probe(CommandCall& call, bool as_text);
  void notify(CommandCall& call);
  struct Outgoing {
    Responder respond;
    nlohmann::json options;
    QString title, body, icon;
  };
  void send(Outgoing outgoing);
  void action_invoked(std::uint32_t id, const std::string& action);

  std::string app_name_;
  std::string desktop_entry_;
  std::unique_ptr<NotificationSignals> receiver_;  // gets the server's signals; owns pending calls
  std::map<std::uint32_t, nlohmann::json> shown_;  // server id -> options, until the server closes it
  std::optional<bool> body_markup_;  // unknown until the server is asked
};

}  // namespace shell
