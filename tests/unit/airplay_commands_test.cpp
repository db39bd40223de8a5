#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "airplay/commands.h"
#include "airplay/state.h"

namespace {

std::string error_of(const shell::Answer& answer) {
  const auto* e = std::get_if<shell::ErrorAnswer>(&answer);
  return e ? e->text : "<no error>";
}

bool is_null_ok(const shell::Answer& answer) {
  const auto* v = std::get_if<shell::JsonAnswer>(&answer);
  return v && v->value.is_null();
}

TEST(StopSignal, FirstReasonWins) {
  airplay::StopSignal signal;
  EXPECT_FALSE(signal.stopped());
  EXPECT_FALSE(signal.reason().has_value());
  EXPECT_TRUE(signal.stop("source_ended"));
  EXPECT_FALSE(signal.stop("client_stop"));
  EXPECT_TRUE(signal.stopped());
  EXPECT_EQ(signal.reason(), "source_ended");
}

TEST(StopSignal, ExactlyOneOfManyThreadsStopsIt) {
  airplay::StopSignal signal;
  constexpr int kThreads = 16;
  std::vector<int> won(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&signal, &won, i] { won[i] = signal.stop("reason-" + std::to_string(i)) ? 1 : 0; });
    }
  }
  int winner = -1, winners = 0;
  for (int i = 0; i < kThreads; ++i) {
    if (won[i]) {
      winner = i;
      ++winners;
    }
  }
  ASSERT_EQ(winners, 1);
  EXPECT_EQ(signal.reason(), "reason-" + std::to_string(winner));
}

class AirPlayCommands : public ::testing::Test {
 protected:
  std::shared_ptr<airplay::Session> install(const std::string& id) {
    auto session = std::make_shared<airplay::Session>(id);
    std::lock_guard lock(state.session_mutex);
    state.session = session;
    return session;
  }
  std::shared_ptr<airplay::Session> current() {
    std::lock_guard lock(state.session_mutex);
    return state.session;
  }
  std::optional<std::string> last_reason() {
    std::lock_guard lock(state.reason_mutex);
    return state.last_stop_reason;
  }

  airplay::AirPlayState state;
};

TEST_F(AirPlayCommands, OnlyTheMainWindowMayUseThem) {
  auto session = install("s1");
  for (const char* caller : {"splashscreen", "annotation", ""}) {
    EXPECT_EQ(error_of(airplay::stop_native_airplay(state, caller, "s1")), "airplay_unavailable") << caller;
    EXPECT_EQ(error_of(airplay::read_native_airplay(state, caller, "s1")), "airplay_unavailable") << caller;
    EXPECT_EQ(error_of(airplay::start_native_airplay(state, caller, "s2")), "airplay_unavailable") << caller;
  }
  EXPECT_EQ(current(), session);
  EXPECT_FALSE(session->stop.stopped());
  EXPECT_FALSE(last_reason());
}

TEST_F(AirPlayCommands, StoppingTheCurrentSessionEmptiesTheSlot) {
  auto session = install("s1");
  EXPECT_TRUE(is_null_ok(airplay::stop_native_airplay(state, "main", "s1")));
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(session->stop.reason(), "client_stop");
  EXPECT_EQ(last_reason(), "client_stop");
}

TEST_F(AirPlayCommands, StoppingAnotherIdLeavesTheSessionAlone) {
  auto session = install("s1");
  EXPECT_TRUE(is_null_ok(airplay::stop_native_airplay(state, "main", "s0")));
  EXPECT_TRUE(is_null_ok(airplay::stop_native_airplay(state, "main", "")));
  EXPECT_EQ(current(), session);
  EXPECT_FALSE(session->stop.stopped());
  EXPECT_FALSE(last_reason());
}

TEST_F(AirPlayCommands, StoppingTwiceIsHarmless) {
  install("s1");
  EXPECT_TRUE(is_null_ok(airplay::stop_native_airplay(state, "main", "s1")));
  EXPECT_TRUE(is_null_ok(airplay::stop_native_airplay(state, "main", "s1")));
  EXPECT_EQ(last_reason(), "client_stop");
}

TEST_F(AirPlayCommands, ReadForAnUnknownSessionSaysItEnded) {
  EXPECT_EQ(error_of(airplay::read_native_airplay(state, "main", "nope")), "airplay_ended:unknown");
}

TEST_F(AirPlayCommands, ReadAfterAStopGivesTheReason) {
  install("s1");
  airplay::stop_native_airplay(state, "main", "s1");
  EXPECT_EQ(error_of(airplay::read_native_airplay(state, "main", "s1")), "airplay_ended:client_stop");
}

}  // namespace
