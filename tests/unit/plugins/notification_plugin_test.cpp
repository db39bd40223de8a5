// The notification plugin against a stand-in notification server on a private session bus of
// its own (a dbus-daemon started here and stopped by process id).
#include "shell/plugins/notification_plugin.h"

#include "shell/args.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using nlohmann::json;

// Sends commands to the notification plugin and checks both its answers and the D-Bus calls that
// reach a recording server. One bus daemon serves the whole suite, while each test has its own
// shell, plugin and server object; the server joins the bus only in tests that call serve(). A
// command goes from call() through the plugin to the server's separate connection and comes back
// as a stored answer, and server signals end up in actions_. Replies and signals arrive through
// the Qt event loop, so a test has to run spin_until before it can see them.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = kService;

// Waits for something the event loop brings. The deadline only keeps a broken run from hanging.
bool spin_until(const std::function<bool()>& done) {
  // WaitForMoreEvents blocks until some event arrives. Without this 20 ms tick an idle loop would
  // never come back to look at the deadline.
  QTimer wake;
  wake.start(20);
  const QDeadlineTimer deadline(std::chrono::seconds(20));
  while (!done()) {
    // The condition is tested before the deadline, so a result brought by the last events still
    // counts.
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Records every Notify and answers with increasing ids, as a notification server does.
class StandInServer : public QDBusVirtualObject {
 public:
  struct Shown {
    QString app_name, icon, summary, body;
    uint replaces = 0;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
  };
  std::vector<Shown> shown;
  // Raised before use, so the first notification gets 41 and the next 42. Such ids cannot be
  // mistaken for a zero or for a plain count from one.
  uint last_id = 40;
  // Read afresh on each GetCapabilities call, so a test can extend the list before the plugin
  // asks.
  QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
    // Returning false tells QtDBus that the message was not handled, and the caller then gets a
    // D-Bus error.
    if (m.interface() != kInterface) return false;
    if (m.member() == QLatin1String("GetCapabilities")) {
      connection.send(m.createReply(capabilities));
      return true;
    }
    if (m.member() == QLatin1String("Notify")) {
      const auto a = m.arguments();
      // Notify carries the replaced id as argument 1, between name and icon, but Shown lists the
      // strings first, hence the order 0, 2, 3, 4, 1. The hints arrive as a still packed
      // QDBusArgument, which qdbus_cast turns into a map.
      shown.push_back({a.value(0).toString(), a.value(2).toString(), a.value(3).toString(), a.value(4).toString(),
                       a.value(1).toUInt(), a.value(5).toStringList(),
                       qdbus_cast<QVariantMap>(a.value(6).value<QDBusArgument>()), a.value(7).toInt()});
      connection.send(m.createReply(QVariant::fromValue(++last_id)));
      return true;
    }
    return false;
  }
};

class NotificationPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they must
    // outlast this function.
    static int argc = 1;
    static char name[] = "quorvale_plugin_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);

    socket_dir_ = new QTemporaryDir();
    daemon_ = new QProcess();
    // With --nofork the daemon stays our direct child, so terminate() reaches it. It picks a
    // socket name inside the temporary directory and prints the resulting address on standard
    // output, where the next steps read it.
    daemon_->start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + socket_dir_->path()});
    ASSERT_TRUE(daemon_->waitForStarted()) << "dbus-daemon is needed for these tests";
    // Waits for output in slices of up to 100 ms, with spin_until limiting the total. Reading at
    // once could find nothing printed yet.
    ASSERT_TRUE(spin_until([] { return daemon_->canReadLine() || daemon_->waitForReadyRead(100); }));
    address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
    // The plugin talks to "the session bus": make it ours before anything connects to one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    // The first sessionBus() call opens the connection and Qt then keeps it for the process, so a
    // later change of the variable would not move it.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  }

  static void TearDownTestSuite() {
    if (daemon_) {
      daemon_->terminate();  // our own process, by id
      daemon_->waitForFinished();
    }
    // The daemon has been waited for by now, so its socket directory is removed only after it.
    delete daemon_;
    delete socket_dir_;
    daemon_ = nullptr;
    socket_dir_ = nullptr;
  }

  void SetUp() override {
    shell::AppConfig config;
    config.product_name = "Quorvale";
    config.identifier = "app.quorvale.desktop";
    // The shell is given no plugins: the test owns plugin_ and calls it directly.
    shell_ = std::make_unique<shell::Shell>(shell::Context{config, nullptr},
                                            std::unordered_map<std::type_index, std::any>{},
                                            std::vector<std::unique_ptr<shell::Plugin>>{}, nullptr);
    plugin_.init(*shell_);
    plugin_.on_action = [this](const json& event) { actions_.push_back(event); };
  }

  // Gives up the service name so that the next test starts without a server, and unregisters
  // server_ before that member is destroyed. Dropping the named connection matters too:
  // connectToBus would otherwise hand the old one back under the same name.
  void TearDown() override {
    if (serving_) {
      QDBusConnection server(kServerConnection);
      server.unregisterService(kService);
      server.unregisterObject(kPath);
      QDBusConnection::disconnectFromBus(kServerConnection);
    }
  }

  void serve() {
    QDBusConnection server = QDBusConnection::connectToBus(address_, kServerConnection);
    ASSERT_TRUE(server.isConnected());
    // The object is registered before the name, so whoever sees the service appear can already
    // call it.
    ASSERT_TRUE(server.registerVirtualObject(kPath, &server_));
    ASSERT_TRUE(server.registerService(kService));
    serving_ = true;
  }

  void server_signal(const char* member, const QVariantList& args) {
    auto signal = QDBusMessage::createSignal(kPath, kInterface, QString::fromLatin1(member));
    // Qt derives the D-Bus types from the variants, so ids must be passed as uint to go out as
    // unsigned; a plain int would change the signal's signature.
    signal.setArguments(args);
    QDBusConnection(kServerConnection).send(signal);
  }

  shell::Answer call(const std::string& command, json args = json::object()) {
    // Shared with the responder, so an answer that comes after the wait has given up still writes
    // to live memory instead of this function's finished frame.
    auto answer = std::make_shared<std::optional<shell::Answer>>();
    shell::CommandCall c;
    c.name = "plugin:notification|" + command;
    c.args = std::move(args);
    c.window_label = "main";
    c.respond = shell::Responder([answer](shell::Answer a) { *answer = std::move(a); });
    EXPECT_TRUE(plugin_.handle(command, c));
    EXPECT_TRUE(spin_until([&] { return answer->has_value(); })) << command << " was never answered";
    return answer->value_or(shell::fail("no answer"));
  }

  // ADD_FAILURE records the failure but does not stop the test, so something must still be
  // returned; the string matches none of the expected values.
  static json value_of(const shell::Answer& a) {
    if (auto* j = std::get_if<shell::JsonAnswer>(&a)) return j->value;
    ADD_FAILURE() << "expected a value, got an error: "
                  << (std::holds_alternative<shell::ErrorAnswer>(a) ? std::get<shell::ErrorAnswer>(a).text : "bytes");
    return "not a value";
  }

  // Delivered in the server's order, so once `last` arrived everything sent before it has too.
  void click_then_wait_for(uint id) {
    server_signal("ActionInvoked", {id, QStringLiteral("default")});
    // Looks at the newest event only. Events from earlier signals stay in actions_, so a size
    // check afterwards shows whether one was reported that should not have been.
    ASSERT_TRUE(spin_until([&] {
      return !actions_.empty() && actions_.back()["notificationId"] == id;
    }));
  }

  static inline const QString kServerConnection = QStringLiteral("stand-in-notification-server");
  static inline QCoreApplication* app_ = nullptr;
  static inline QProcess* daemon_ = nullptr;
  static inline QTemporaryDir* socket_dir_ = nullptr;
  static inline QString address_;

  // Declared before plugin_, which received a reference to the shell in SetUp, and therefore
  // destroyed after it.
  std::unique_ptr<shell::Shell> shell_;
  shell::NotificationPlugin plugin_;
  StandInServer server_;
  bool serving_ = false;
  std::vector<json> actions_;
};

TEST_F(NotificationPluginTest, WithoutAServerNothingIsGrantedOrShown) {
  EXPECT_EQ(value_of(call("is_permission_granted")), false);
  EXPECT_EQ(value_of(call("request_permission")), "denied");
  const auto answer = call("notify", {{"options", {{"title", "Ada"}, {"body", "hello"}}}});
  ASSERT_TRUE(std::holds_alternative<shell::ErrorAnswer>(answer));
  // rfind from position 0 can match only at the very start, so this checks the prefix and leaves
  // the reason after it open.
  EXPECT_EQ(std::get<shell::ErrorAnswer>(answer).text.rfind("notification not shown: ", 0), 0u);
}

TEST_F(NotificationPluginTest, ShowsThroughTheServerAndHandsBackItsClicks) {
  serve();
  EXPECT_EQ(value_of(call("is_permission_granted")), true);
  EXPECT_EQ(value_of(call("request_permission")), "granted");

  const json options = {{"title", "Ada"},
                        {"body", "hello there"},
                        {"icon", "mail-unread"},
                        {"group", "dm:7"},
                        {"autoCancel", true},
                        {"extra", {{"url", "/dm/7"}, {"type", "dm"}, {"tag", "dm:7"}, {"data", {{"messageId", "m1"}}}}}};
  // EXPECT_EQ takes last_id by reference and compares after call() has returned, so the new id is
  // read whichever argument is evaluated first.
  EXPECT_EQ(value_of(call("notify", {{"options", options}})), server_.last_id) << "answers the id the server gave";
  ASSERT_EQ(server_.shown.size(), 1u);
  // Refers into the vector, so it may be used only until the next notify, whose push_back can move
  // the elements.
  const auto& shown = server_.shown.front();
  EXPECT_EQ(shown.app_name, "Quorvale");
  EXPECT_EQ(shown.summary, "Ada");
  EXPECT_EQ(shown.body, "hello there");
  EXPECT_EQ(shown.icon, "app.quorvale.desktop") << "the application's own icon, whatever the page named";
  EXPECT_EQ(shown.replaces, 0u);
  // In the notification protocol -1 leaves the display time to the server.
  EXPECT_EQ(shown.timeout, -1);
  // The "default" action is the one a server invokes when the notification itself is clicked.
  EXPECT_TRUE(shown.actions.contains(QStringLiteral("default")));
  EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), "app.quorvale.desktop");
  const uint first = server_.last_id;

  // Another application's notification is not ours to report.
  server_signal("ActionInvoked", {uint(first + 100), QStringLiteral("default")});
  click_then_wait_for(first);
  ASSERT_EQ(actions_.size(), 1u);
  // The event carries the options exactly as the page gave them, including "icon" and "group",
  // although the server was sent a different icon.
  EXPECT_EQ(actions_[0], (json{{"actionId", "default"}, {"notificationId", first}, {"notification", options}}));

  // Once the server has closed it, a late action for that id is no longer reported.
  server_signal("NotificationClosed", {first, uint(2)});
  server_signal("ActionInvoked", {first, QStringLiteral("default")});
  EXPECT_EQ(value_of(call("notify", {{"options", {{"title", "Grace"}}}})), server_.last_id);
  ASSERT_EQ(server_.shown.size(), 2u);
  EXPECT_EQ(server_.shown[1].body, "");
  click_then_wait_for(server_.last_id);
  // One event from the first click and one from this: had the late action been reported, there
  // would be three.
  ASSERT_EQ(actions_.size(), 2u);
  EXPECT_EQ(actions_[1]["notification"], (json{{"title", "Grace"}}));
}

TEST_F(NotificationPluginTest, RefusesOptionsWithoutATextTitleBeforeAnythingIsSent) {
  serve();
  // In order: no options, options that are no object, no title, a numeric title, and a valid title
  // with a body that is an object.
  const json refused[] = {json::object(),
                          {{"options", "Ada"}},
                          {{"options", json::object()}},
                          {{"options", {{"title", 7}}}},
                          {{"options", {{"title", "Ada"}, {"body", {{"text", "hi"}}}}}}};
  for (const auto& args : refused) {
    // Calls handle directly because the refusal is an exception thrown before it returns, not an
    // answer to wait for.
    shell::CommandCall c;
    c.name = "plugin:notification|notify";
    c.args = args;
    EXPECT_THROW(plugin_.handle("notify", c), shell::ArgumentError) << args.dump();
  }
  EXPECT_TRUE(server_.shown.empty());
}

// What the page chooses freely is bounded: the icon is always the application's (a page could
// otherwise name any image file of the computer), and a title of megabytes shows as one line.
TEST_F(NotificationPluginTest, IconIsTheApplicationsAndTheTitleIsBounded) {
  serve();
  struct Case {
    std::string title;
    json icon;
    QString summary;
  };
  const std::string ten_mb(10 * 1024 * 1024, 'x');
  // 300 two-byte letters: cut at a character, never inside one.
  std::string letters;
  for (int i = 0; i < 300; ++i) letters += "\u00e9";
  // The limit is 256 characters including the ellipsis: 256 letters pass whole, while 257 become
  // 255 plus the ellipsis. The accented title is 600 bytes but 300 characters, and is also cut to
  // 255 letters plus the ellipsis.
  const Case cases[] = {
      {"Ada", "/etc/shadow", QStringLiteral("Ada")},
      {"Ada", "file:///root/.ssh/id_rsa.png", QStringLiteral("Ada")},
      {std::string(256, 'a'), nullptr, QString(256, QLatin1Char('a'))},
      {std::string(257, 'a'), nullptr, QString(255, QLatin1Char('a')) + QChar(0x2026)},
      {ten_mb, "mail-unread", QString(255, QLatin1Char('x')) + QChar(0x2026)},
      {letters, nullptr, QString(255, QChar(0xe9)) + QChar(0x2026)},
  };
  for (const auto& c : cases) {
    json options = {{"title", c.title}, {"extra", {{"url", "/dm/1"}}}};
    if (!c.icon.is_null()) options["icon"] = c.icon;
    EXPECT_EQ(value_of(call("notify", {{"options", options}})), server_.last_id);
    ASSERT_FALSE(server_.shown.empty());
    EXPECT_EQ(server_.shown.back().icon, "app.quorvale.desktop") << c.icon.dump();
    EXPECT_EQ(server_.shown.back().summary, c.summary) << c.title.substr(0, 20) << "… (" << c.title.size() << " bytes)";
  }
  click_then_wait_for(server_.last_id);
  EXPECT_EQ(actions_.back()["notification"]["extra"], (json{{"url", "/dm/1"}})) << "what the page attached comes back";
}

// Message text is shown as written: markup in it never takes effect on a server that reads
// markup in the body, and the summary is plain text for every server.
TEST_F(NotificationPluginTest, BodyMarkupIsEscapedForAServerThatReadsIt) {
  // Set before the server appears, so the plugin sees it however early it asks.
  server_.capabilities << QStringLiteral("body-markup");
  serve();
  const auto answer = call("notify", {{"options", {{"title", "<i>Tom</i> & Jerry"}, {"body", "<b>hi</b> & <a href=\"x\">y</a>"}}}});
  ASSERT_TRUE(std::holds_alternative<shell::JsonAnswer>(answer));
  ASSERT_EQ(server_.shown.size(), 1u);
  EXPECT_EQ(server_.shown[0].summary, QStringLiteral("<i>Tom</i> & Jerry"));
  // Each original & becomes &amp; once, and the ampersands of the added entities are not escaped
  // again: < gives &lt;, not &amp;lt;.
  EXPECT_EQ(server_.shown[0].body, QStringLiteral("&lt;b&gt;hi&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;y&lt;/a&gt;"));
}

// The default capabilities lack "body-markup"; escaping here would show the reader literal
// entities.
TEST_F(NotificationPluginTest, BodyGoesAsWrittenToAServerThatShowsPlainText) {
  serve();
  const auto answer = call("notify", {{"options", {{"title", "<i>Tom</i> & Jerry"}, {"body", "<b>hi</b> & <a href=\"x\">y</a>"}}}});
  ASSERT_TRUE(std::holds_alternative<shell::JsonAnswer>(answer));
  ASSERT_EQ(server_.shown.size(), 1u);
  EXPECT_EQ(server_.shown[0].summary, QStringLiteral("<i>Tom</i> & Jerry"));
  EXPECT_EQ(server_.shown[0].body, QStringLiteral("<b>hi</b> & <a href=\"x\">y</a>"));
}

}  // namespace
