#include "shell/plugins/notification_plugin.h"

#include "shell/args.h"
#include "shell/clipped_text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace shell {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = kService;
// A server that hangs must not leave the page waiting for ever.
constexpr int kCallTimeoutMs = 10000;
// Servers report every closed notification, but one that does not must not make us keep them all.
constexpr std::size_t kRemembered = 256;
// A summary is one line on the screen; a sender's name of any length must not fill the desktop.
constexpr std::size_t kTitleChars = 256;

std::string text_option(const nlohmann::json& options, const std::string& command, const char* key, bool required) {
  auto it = options.find(key);
  if (!required && (it == options.end() || it->is_null())) return {};
  if (it == options.end() || !it->is_string()) {
    throw ArgumentError(argument_error_text(command, "options", std::string(key) + " must be a string"));
  }
  return it->get<std::string>();
}

}  // namespace

// QtDBus delivers signals to slots only.
class NotificationSignals : public QObject {
  Q_OBJECT
 public:
  std::function<void(std::uint32_t, const std::string&)> action;
  std::function<void(std::uint32_t)> closed;

 public slots:
  void actionInvoked(uint id, const QString& key) {
    if (action) action(id, key.toStdString());
  }
  void notificationClosed(uint id, uint /*reason*/) {
    if (closed) closed(id);
  }
};

NotificationPlugin::NotificationPlugin() : receiver_(std::make_unique<NotificationSignals>()) {}

NotificationPlugin::~NotificationPlugin() = default;

bool NotificationPlugin::init(Shell& shell) {
  app_name_ = shell.config().product_name;
  desktop_entry_ = shell.config().identifier;
  // Unless someone else wants them, actions reach the pages as an event they can listen to.
  if (!on_action) {
    on_action = [&shell](const nlohmann::json& action) { shell.events().publish(kNotificationActionEvent, action); };
  }
  receiver_->action = [this](std::uint32_t id, const std::string& action) { action_invoked(id, action); };
  receiver_->closed = [this](std::uint32_t id) { shown_.erase(id); };
  // The server's signals go to everyone on the bus; only ids we were given are ours.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver_.get(),
                SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), receiver_.get(),
                SLOT(notificationClosed(uint, uint)));
  }
  return true;
}

bool NotificationPlugin::handle(const std::string& command, CommandCall& call) {
  if (command == "is_permission_granted") {
    probe(call, false);
  } else if (command == "request_permission") {
    probe(call, true);
  } else if (command == "notify") {
    notify(call);
  } else {
    return false;
  }
  return true;
}

void NotificationPlugin::probe(CommandCall& call, bool as_text) {
  auto answer = [as_text](bool reachable) {
    return as_text ? nlohmann::json(reachable ? "granted" : "denied") : nlohmann::json(reachable);
  };
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    call.respond(ok(answer(false)));
    return;
  }
  // Asking the server itself also starts one that the bus only knows how to activate.
  const auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), receiver_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_.get(),
                   [respond = call.respond, answer](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     respond(ok(answer(!w->isError())));
                   });
}

void NotificationPlugin::notify(CommandCall& call) {
  auto it = call.args.find("options");
  if (it == call.args.end() || !it->is_object()) {
    throw ArgumentError(argument_error_text(call.name, "options", "expected an object with a title"));
  }
  nlohmann::json options = *it;
  const QString title = QString::fromStdString(clip_text(text_option(options, call.name, "title", true), kTitleChars));
  const QString body = QString::fromStdString(text_option(options, call.name, "body", false));
  // The icon is the application's own, as installed under its identifier: a page's choice could
  // name any image file of the computer for the notification server to open.
  const QString icon = QString::fromStdString(desktop_entry_);

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    call.respond(fail("notification not shown: no session bus"));
    return;
  }
  Outgoing outgoing{call.respond, std::move(options), title, body, icon};
  if (body_markup_) {
    send(std::move(outgoing));
    return;
  }
  // Asked once: whether the server reads markup in the body decides how the body must be written.
  const auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), receiver_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_.get(),
                   [this, outgoing = std::move(outgoing)](QDBusPendingCallWatcher* w) mutable {
                     w->deleteLater();
                     QDBusPendingReply<QStringList> reply = *w;
                     if (!reply.isError()) body_markup_ = reply.value().contains(QStringLiteral("body-markup"));
                     send(std::move(outgoing));
                   });
}

void NotificationPlugin::send(Outgoing outgoing) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(desktop_entry_));
  // Message text is text: a server that reads markup in the body gets it escaped, so a name
  // such as "<b>x</b>" or "Tom & Jerry" shows as written and no markup of a sender takes effect.
  // The summary is plain text for every server.
  const QString body = body_markup_.value_or(true) ? outgoing.body.toHtmlEscaped() : outgoing.body;
  auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // "default" is what a click on the notification itself invokes.
  message << QString::fromStdString(app_name_) << uint(0) << outgoing.icon << outgoing.title << body
          << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), receiver_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_.get(),
                   [this, respond = outgoing.respond, options = std::move(outgoing.options)](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     QDBusPendingReply<uint> reply = *w;
                     if (reply.isError()) {
                       respond(fail("notification not shown: " + reply.error().message().toStdString()));
                       return;
                     }
                     shown_[reply.value()] = options;
                     while (shown_.size() > kRemembered) shown_.erase(shown_.begin());
                     // The page learns that the notification was really shown, not only sent.
                     respond(ok(nlohmann::json(reply.value())));
                   });
}

void NotificationPlugin::action_invoked(std::uint32_t id, const std::string& action) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;  // another application's notification, or one from an earlier run
  if (on_action) on_action({{"actionId", action}, {"notificationId", id}, {"notification", it->second}});
}

}  // namespace shell

#include "notification_plugin.moc"
