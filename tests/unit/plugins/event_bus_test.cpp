// Deliveries belong to a page load: once the page has gone, sends report failure and the
// listener is dropped, instead of queueing for a page that will never read them.
#include "shell/bridge.h"
#include "shell/bytes_store.h"
#include "shell/event_bus.h"
#include "shell/main_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

class EventBusTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The argument variables are static because
  // QCoreApplication keeps using argc and argv for as long as it lives.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "event_bus_test";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so one that already exists is used as it is.
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    shell::main_thread_start();
  }

  // The command handler does nothing, since these tests only look at messages going out to the
  // page.
  std::unique_ptr<shell::Bridge> bridge(const std::string& label) {
    return std::make_unique<shell::Bridge>(label, [](shell::CommandCall) {}, store_);
  }

  // Deliveries are handed to the UI thread; let them arrive.
  static void settle() { QCoreApplication::processEvents(); }

  // Bridges are locals of the test bodies, so they are destroyed before this member of the
  // fixture.
  shell::BytesStore store_;
  static inline QCoreApplication* app_ = nullptr;
};

TEST_F(EventBusTest, DeliversToLiveListenersOnlyAndDropsTheGone) {
  auto main = bridge("main");
  auto overlay = bridge("annotation");
  std::vector<std::string> main_got, overlay_got;
  QObject::connect(main.get(), &shell::Bridge::channelMessage,
                   [&](int, const QString& payload) { main_got.push_back(payload.toStdString()); });
  QObject::connect(overlay.get(), &shell::Bridge::channelMessage,
                   [&](int, const QString& payload) { overlay_got.push_back(payload.toStdString()); });

  shell::EventBus bus;
  bus.listen("state", "main", shell::ChannelSender(main.get(), main->page_life(), 1));
  bus.listen("state", "annotation", shell::ChannelSender(overlay.get(), overlay->page_life(), 1));

  // The label narrows the delivery to one window, and the result counts the listeners reached: 1
  // here, then 2 for the publish without a label.
  EXPECT_EQ(bus.publish("state", 1, std::string("annotation")), 1u);
  EXPECT_EQ(bus.publish("state", 2), 2u);
  settle();
  EXPECT_EQ(overlay_got.size(), 2u);
  // Payload 1 went to the overlay alone, so the main page has a single message, the one with
  // payload 2.
  ASSERT_EQ(main_got.size(), 1u);
  EXPECT_NE(main_got[0].find("\"payload\":2"), std::string::npos);

  // The main page reloads: its old channel is dead, the send fails and the listener goes.
  const shell::ChannelSender old_channel(main.get(), main->page_life(), 1);
  main->new_page_load();
  // The sender was made with the page life from before the load, so it fails although its bridge
  // still exists.
  EXPECT_FALSE(old_channel.send(3));
  EXPECT_EQ(bus.publish("state", 3), 1u);
  // The publish before has already met the dead listener; the count stays at 1 because only the
  // overlay remains.
  EXPECT_EQ(bus.publish("state", 4), 1u);

  // The overlay window is destroyed: nothing is left to reach.
  const shell::ChannelSender overlay_channel(overlay.get(), overlay->page_life(), 1);
  // Payloads 3 and 4 were handed over for the overlay but no events have been processed since. The
  // later settle therefore also covers deliveries whose bridge has been destroyed.
  overlay.reset();
  EXPECT_FALSE(overlay_channel.send(5));
  EXPECT_EQ(bus.publish("state", 5), 0u);
  settle();
  EXPECT_EQ(main_got.size(), 1u);
}

TEST_F(EventBusTest, UnlistenNeedsTheEventAndTheId) {
  auto main = bridge("main");
  shell::EventBus bus;
  const auto id = *bus.listen("a", "main", shell::ChannelSender(main.get(), main->page_life(), 1));
  // The id is right but the event is not, so the listener must stay, as the next publish shows.
  bus.unlisten("b", id);
  EXPECT_EQ(bus.publish("a", 0), 1u);
  bus.unlisten("a", id);
  EXPECT_EQ(bus.publish("a", 0), 0u);
}

TEST_F(EventBusTest, APageHoldsABoundedNumberOfListenersAndANewLoadStartsAfresh) {
  auto main = bridge("main");
  auto overlay = bridge("annotation");
  shell::EventBus bus;
  // Every round repeats the same event and channel, so identical registrations count one by one
  // towards the limit.
  for (std::size_t i = 0; i < shell::kMaxListenersPerPage; ++i) {
    ASSERT_TRUE(bus.listen("e", "main", shell::ChannelSender(main.get(), main->page_life(), 1)));
  }
  // Another event and another channel are refused as well: the limit belongs to the page, not to
  // the event.
  EXPECT_FALSE(bus.listen("other", "main", shell::ChannelSender(main.get(), main->page_life(), 2)));
  // Another page is not held to the first one's count.
  EXPECT_TRUE(bus.listen("e", "annotation", shell::ChannelSender(overlay.get(), overlay->page_life(), 1)));
  // The listeners of a page that has gone do not count against the next one.
  main->new_page_load();
  EXPECT_TRUE(bus.listen("e", "main", shell::ChannelSender(main.get(), main->page_life(), 1)));
  // The two reached are the overlay's listener and the one from the new load. Had the old
  // registrations survived, the count would be higher by the whole limit.
  EXPECT_EQ(bus.publish("e", 0), 2u);
}

TEST_F(EventBusTest, MessagesKeepEventIdPayloadInThatOrderAndPayloadKeysAsSent) {
  auto main = bridge("main");
  std::vector<std::string> got;
  QObject::connect(main.get(), &shell::Bridge::channelMessage,
                   [&](int, const QString& payload) { got.push_back(payload.toStdString()); });
  shell::EventBus bus;
  const auto id = *bus.listen("e", "main", shell::ChannelSender(main.get(), main->page_life(), 1));
  bus.publish("e", nlohmann::json::parse(R"({"b":1,"a":[true,null]})"));
  settle();
  ASSERT_EQ(got.size(), 1u);
  // The payload was parsed with b before a but comes out with a first, because nlohmann::json
  // keeps object keys sorted. The outer keys event, id and payload are in alphabetical order too.
  EXPECT_EQ(got[0], R"({"event":"e","id":)" + std::to_string(id) + R"(,"payload":{"a":[true,null],"b":1}})");
}

TEST(EventNames, OnlyTheApplicationSendsItsOwnEvents) {
  for (const char* name : {"quorvale://focus", "quorvale://resize", "notification://action", "quorvale://anything"}) {
    EXPECT_TRUE(shell::reserved_event_name(name)) << name;
  }
  // The reserved prefix has to stand at the very start and in lower case, and the empty name is
  // not reserved.
  for (const char* name : {"annotation-action", "focus", "Quorvale://focus", "x-quorvale://focus", ""}) {
    EXPECT_FALSE(shell::reserved_event_name(name)) << name;
  }
}

struct DepthCase {
  const char* name;
  std::string text;
  std::size_t limit;
  bool deeper;
};

class ArgumentDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ArgumentDepth, CountsOnlyBracketsOutsideStrings) {
  const auto& c = GetParam();
  // The failure text is cut to 80 characters because the deep probe is 400,000 long.
  EXPECT_EQ(shell::nested_deeper_than(c.text, c.limit), c.deeper) << c.text.substr(0, 80);
}

// Objects and arrays count alike: {"a":[[1]]} is 1 + 2 = 3 levels, which a limit of 3 still
// allows, and one more array makes 4. In the escaped-backslash case the string ends after \\, so
// the brackets behind it count and give 3 over a limit of 2. Taking that closing quote as escaped
// would hide them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentDepth,
    ::testing::Values(DepthCase{"flat", R"({"a":1})", 1, false},
                      DepthCase{"exactly the limit", R"({"a":[[1]]})", 3, false},
                      DepthCase{"one over", R"({"a":[[[1]]]})", 3, true},
                      DepthCase{"brackets in strings", R"({"a":"[[[[{{{{"})", 1, false},
                      DepthCase{"escaped quote keeps the string open", R"({"a":"\"[[[["})", 1, false},
                      DepthCase{"escaped backslash ends it", R"({"a":"\\",  "b":[[1]]})", 2, true},
                      DepthCase{"siblings do not add up", R"({"a":[1],"b":[2],"c":[3]})", 2, false},
                      DepthCase{"deep probe", std::string(200000, '[') + std::string(200000, ']'), 128, true}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
