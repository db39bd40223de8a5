// Deliveries belong to a page load: once the page has gone, sends report failure and the
// listener is dropped, instead of queueing for a page that will never read them.
#include "shell/bridge.h"
#include "shell/bytes_store.h"
#include "shell/event_bus.h"
#include "shell/main_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace {

class EventBusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "event_bus_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    shell::main_thread_start();
  }

  std::unique_ptr<shell::Bridge> bridge(const std::string& label) {
    return std::make_unique<shell::Bridge>(label, [](shell::CommandCall) {}, store_);
  }

  // Deliveries are handed to the UI thread; let them arrive.
  static void settle() { QCoreApplication::processEvents(); }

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

  EXPECT_EQ(bus.publish("state", 1, std::string("annotation")), 1u);
  EXPECT_EQ(bus.publish("state", 2), 2u);
  settle();
  EXPECT_EQ(overlay_got.size(), 2u);
  ASSERT_EQ(main_got.size(), 1u);
  EXPECT_NE(main_got[0].find("\"payload\":2"), std::string::npos);

  // The main page reloads: its old channel is dead, the send fails and the listener goes.
  const shell::ChannelSender old_channel(main.get(), main->page_life(), 1);
  main->new_page_load();
  EXPECT_FALSE(old_channel.send(3));
  EXPECT_EQ(bus.publish("state", 3), 1u);
  EXPECT_EQ(bus.publish("state", 4), 1u);

  // The overlay window is destroyed: nothing is left to reach.
  const shell::ChannelSender overlay_channel(overlay.get(), overlay->page_life(), 1);
  overlay.reset();
  EXPECT_FALSE(overlay_channel.send(5));
  EXPECT_EQ(bus.publish("state", 5), 0u);
  settle();
  EXPECT_EQ(main_got.size(), 1u);
}

TEST_F(EventBusTest, UnlistenNeedsTheEventAndTheId) {
  auto main = bridge("main");
  shell::EventBus bus;
  const auto id = bus.listen("a", "main", shell::ChannelSender(main.get(), main->page_life(), 1));
  bus.unlisten("b", id);
  EXPECT_EQ(bus.publish("a", 0), 1u);
  bus.unlisten("a", id);
  EXPECT_EQ(bus.publish("a", 0), 0u);
}

}  // namespace
