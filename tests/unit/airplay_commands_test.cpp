// The three AirPlay session commands around a stand-in receiver: session ids, one session and
// one read at a time, the long poll, the watchdog, and the reasons a read reports at the end.
#include "airplay/batch_reader.h"
#include "airplay/test_receiver.h"

#include "airplay/commands.h"
#include "airplay/media_sink.h"
#include "airplay/state.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace tw = tidewheel::raop;
using airplay::AirPlayRecordKind;

// Both ids have the 36 characters a start demands, 32 hex digits and four dashes, so a refusal of
// either one in the tests below is never about its shape.
const std::string kId = "0f8e3c1a-5b7d-4e2f-9a6c-1d2b3c4d5e6f";
const std::string kOtherId = "11111111-2222-3333-4444-555555555555";

// Gives the marker "<no error>" for a JSON or bytes answer, so one string comparison can check
// success as well as a particular error.
std::string error_of(const shell::Answer& answer) {
  const auto* e = std::get_if<shell::ErrorAnswer>(&answer);
  return e ? e->text : "<no error>";
}

// The pointer aims into the answer passed in, so it is good only while that answer lives. Tests
// that look at the bytes keep the answer in a named variable; a temporary will do only for a null
// check within the same expression.
const std::vector<unsigned char>* bytes_of(const shell::Answer& answer) {
  return std::get_if<shell::BytesAnswer>(&answer) ? &std::get<shell::BytesAnswer>(answer).bytes : nullptr;
}

// A successful stop answers JSON null, while a successful start answers an object, so holding a
// JsonAnswer is not enough to tell them apart.
bool is_null_ok(const shell::Answer& answer) {
  const auto* v = std::get_if<shell::JsonAnswer>(&answer);
  return v && v->value.is_null();
}

// Runs the commands against a state whose receivers are fakes. Each test gets a fresh state and a
// fresh set of fakes, so session counts and sink indexes start from zero every time.
class AirPlaySession : public ::testing::Test {
 protected:
  // The idle read wait is cut to 50 ms to keep the tests quick, while the watchdog limit of 30 s
  // is long enough not to end a session in tests that pause between reads. Tests about either
  // timeout set their own values before they call start.
  void SetUp() override {
    state.receiver_factory = receivers->factory();
    state.timings.start_wait = 5s;
    state.timings.read_wait = 50ms;
    state.timings.watchdog_limit = 30s;
    state.timings.watch_tick = 10ms;
    state.timings.video_wait = 100ms;
  }
  void TearDown() override {
    {
      // Declared before the lock on purpose: locals are destroyed in reverse order, so the slot's
      // mutex is released first and the session is torn down outside it. Destroying the session
      // also stops it, which lets the wait below finish.
      std::unique_ptr<airplay::Session> gone;
      std::lock_guard lock(state.slot->mutex);
      gone = std::move(state.slot->session);
    }
    EXPECT_TRUE(receivers->wait_all_gone());
  }

  shell::Answer start(const std::string& id = kId) { return airplay::start_native_airplay(state, id); }
  shell::Answer read(const std::string& id = kId) { return airplay::read_native_airplay(state, id); }
  shell::Answer stop(const std::string& id = kId) { return airplay::stop_native_airplay(state, id); }

  // Reads until the session reports its end; the records that came before it are kept.
  std::string read_to_end(std::vector<airplay_test::Record>* records = nullptr) {
    // The cap turns a session that never ends into a failed comparison instead of a hung test.
    // With idle reads of 50 ms, 1000 rounds take about 50 s. Any error ends the loop, so a busy
    // answer would come back as the result too.
    for (int i = 0; i < 1000; ++i) {
      auto answer = read();
      if (const auto* bytes = bytes_of(answer)) {
        if (records) {
          for (auto& r : airplay_test::read_batch(*bytes)) records->push_back(std::move(r));
        }
        continue;
      }
      return error_of(answer);
    }
    return "<never ended>";
  }

  std::shared_ptr<airplay_test::FakeReceivers> receivers = std::make_shared<airplay_test::FakeReceivers>();
  airplay::AirPlayState state;
};

// The stop after each accepted id matters, because a second start would otherwise be refused as
// busy. The refused samples miss by one thing each: 35 characters, 37 characters, a letter beyond
// f, a non-ASCII byte pair, and no text at all.
TEST_F(AirPlaySession, SessionIdShape) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(36, '-'), true},
      {"0F8E3C1A-5B7D-4E2F-9A6C-1D2B3C4D5E6F", true},
      {"0123456789abcdefABCDEF0123456789abcd", true},  // where the dashes go is not checked
      {kId.substr(1), false},
      {kId + "0", false},
      {"0f8e3c1a-5b7d-4e2f-9a6c-1d2b3c4d5e6g", false},
      {"0f8e3c1a-5b7d-4e2f-9a6c-1d2b3c4d5e\xC3\xA9", false},  // 36 bytes, one of them not ASCII
      {"", false},
  };
  for (const auto& [id, accepted] : cases) {
    SCOPED_TRACE(id);
    auto answer = start(id);
    if (accepted) {
      EXPECT_TRUE(std::holds_alternative<shell::JsonAnswer>(answer)) << error_of(answer);
      EXPECT_TRUE(is_null_ok(stop(id)));
    } else {
      EXPECT_EQ(error_of(answer), "airplay_unavailable");
    }
  }
}

TEST_F(AirPlaySession, StartNamesTheReceiverAndAnIdleReadAnswersNothing) {
  auto answer = start();
  const auto* json = std::get_if<shell::JsonAnswer>(&answer);
  ASSERT_NE(json, nullptr) << error_of(answer);
  ASSERT_EQ(json->value.size(), 1u);
  EXPECT_TRUE(std::regex_match(json->value.at("name").get<std::string>(), std::regex("Quorvale-[0-9A-F]{6}")))
      << json->value.dump();
  // Compares the whole serialized text, which fixes the answer to this single key. The name can be
  // pasted in unescaped because the pattern above allows only letters, digits and a dash.
  EXPECT_EQ(json->value.dump(), R"({"name":")" + json->value.at("name").get<std::string>() + R"("})");

  auto idle = read();
  ASSERT_NE(bytes_of(idle), nullptr) << error_of(idle);
  EXPECT_TRUE(bytes_of(idle)->empty());
}

// Both records are queued before the read begins, so they must arrive together and in order. The
// format payload is the sample rate as four little-endian bytes and then the channel count: 48000
// is 0xBB80, giving 80 BB 00 00, followed by 2. The four float samples make 16 payload bytes.
TEST_F(AirPlaySession, AReadHandsOverEverythingQueuedAsOneBatch) {
  ASSERT_EQ(error_of(start()), "<no error>");
  auto sink = receivers->sink(0);
  ASSERT_NE(sink, nullptr);
  auto audio = sink->audio_init(tw::AudioFormat{tw::AudioCodec::Pcm, 32, 2, 48000});
  const float samples[] = {0.5f, -0.5f, 0.25f, -0.25f};
  audio->audio_process(samples);

  auto answer = read();
  ASSERT_NE(bytes_of(answer), nullptr) << error_of(answer);
  auto records = airplay_test::read_batch(*bytes_of(answer));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, 3);
  EXPECT_EQ(records[0].payload, (std::vector<std::uint8_t>{0x80, 0xBB, 0, 0, 2}));
  EXPECT_EQ(records[1].kind, 4);
  EXPECT_EQ(records[1].payload.size(), sizeof samples);
}

// The running session's own id is refused just like a different one. The fake records a sink
// whenever its factory is called, so a count of 1 proves the refused starts never got as far as
// building a receiver.
TEST_F(AirPlaySession, OneSessionAtATime) {
  ASSERT_EQ(error_of(start()), "<no error>");
  EXPECT_EQ(error_of(start(kOtherId)), "airplay_busy");
  EXPECT_EQ(error_of(start(kId)), "airplay_busy");
  EXPECT_EQ(receivers->built(), 1u);
  EXPECT_NE(bytes_of(read()), nullptr) << "the running session goes on";
}

TEST_F(AirPlaySession, AReadForAnotherIdLeavesTheRunningSessionAlone) {
  ASSERT_EQ(error_of(start()), "<no error>");
  EXPECT_EQ(error_of(read(kOtherId)), "airplay_ended:unknown");
  EXPECT_TRUE(is_null_ok(stop(kOtherId)));
  EXPECT_NE(bytes_of(read()), nullptr);
}

// The waiting read lasts 600 ms, twice the watchdog limit. The refused reads come at roughly 50,
// 100, up to 500 ms, so no gap reaches 300 ms and the first read is still waiting at each of them.
// If refused reads did not count, the watchdog would end the session at about 300 ms and the first
// read would return an error.
TEST_F(AirPlaySession, ASecondReadIsBusyButStillCountsForTheWatchdog) {
  state.timings.read_wait = 600ms;
  state.timings.watchdog_limit = 300ms;
  ASSERT_EQ(error_of(start()), "<no error>");
  shell::Answer waiting;
  std::jthread first([&] { waiting = read(); });
  // Gives the thread time to enter its read; otherwise the loop's first read could take the
  // waiting place and the thread would be the one refused.
  std::this_thread::sleep_for(50ms);
  std::vector<std::string> refused;
  for (int i = 0; i < 10; ++i) {
    refused.push_back(error_of(read()));
    std::this_thread::sleep_for(50ms);
  }
  first.join();
  EXPECT_EQ(refused, std::vector<std::string>(10, "airplay_busy"));
  ASSERT_NE(bytes_of(waiting), nullptr) << error_of(waiting);
  EXPECT_TRUE(bytes_of(waiting)->empty());
}

// The test waits for the receiver to go instead of polling with reads, since each read would put
// the watchdog off again.
TEST_F(AirPlaySession, TheWatchdogEndsASessionNobodyReads) {
  state.timings.watchdog_limit = 100ms;
  ASSERT_EQ(error_of(start()), "<no error>");
  ASSERT_TRUE(receivers->wait_all_gone());
  EXPECT_EQ(error_of(read()), "airplay_ended:watchdog");
}

TEST_F(AirPlaySession, StopEndsTheNextRead) {
  ASSERT_EQ(error_of(start()), "<no error>");
  EXPECT_TRUE(is_null_ok(stop()));
  ASSERT_TRUE(receivers->wait_all_gone());
  EXPECT_EQ(error_of(read()), "airplay_ended:client_stop");
  EXPECT_TRUE(is_null_ok(stop()));
  // The last reason stays until the next session empties it.
  ASSERT_EQ(error_of(start(kOtherId)), "<no error>");
  EXPECT_EQ(error_of(read(kId)), "airplay_ended:unknown");
}

TEST_F(AirPlaySession, AReadWithoutAnyRecordedReasonSaysUnknown) {
  EXPECT_EQ(error_of(read()), "airplay_ended:unknown");
}

// Each case makes the sink end its own session and then checks two things: records queued earlier
// are still delivered, and the reason follows them. Holding the receiver's stop keeps the session
// in its ending phase long enough to read in between.
TEST_F(AirPlaySession, ReasonsRaisedByTheSinkReachTheReadAfterWhatWasQueued) {
  auto run_on = [](const std::shared_ptr<airplay::MediaSink>& sink, asio::awaitable<void> work) {
    // Blocks the test thread until the coroutine has finished on the sink's executor, and rethrows
    // whatever it threw, so the cause has fully happened before the test goes on.
    asio::co_spawn(sink->executor(), std::move(work), asio::use_future).get();
  };
  auto frame = [](tw::PacketKind kind) { return tw::VideoPacket{tidewheel::SharedBytes(tidewheel::Bytes(16, 1)), 5, kind}; };
  // Leaves the queue without room, so that the next thing sent is what raises the reason: a new
  // audio format in one case, a video payload in the other.
  auto fill = [](airplay::MediaSink& sink) {
    for (int i = 0; i < 256; ++i) sink.send(AirPlayRecordKind::receiver_error, i, {});
  };
  struct Case {
    const char* reason;
    std::function<void(const std::shared_ptr<airplay::MediaSink>&)> cause;
  };
  // The oversized packet has 524289 samples of four bytes, 2097156 bytes in all, which is four
  // more than 2 MiB.
  const std::vector<Case> cases = {
      {"hevc", [&](const auto& sink) { run_on(sink, sink->video_init()->on_video_async(frame(tw::PacketKind::hvcc()))); }},
      {"packet_too_large", [](const auto& sink) { sink->audio_process(std::vector<float>(524289)); }},
      {"configuration_overflow",
       [&](const auto& sink) {
         fill(*sink);
         sink->audio_init(tw::AudioFormat{tw::AudioCodec::Pcm, 32, 2, 48000});
       }},
      {"video_queue_stalled",
       [&](const auto& sink) {
         fill(*sink);
         run_on(sink, sink->video_init()->on_video_async(frame(tw::PacketKind::payload())));
       }},
  };
  // The fakes' stop counter runs on across all cases and is never reset, so the wait has to ask
  // for 1, 2, 3 and then 4.
  int stops = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    receivers->hold_stop = true;
    ASSERT_EQ(error_of(start()), "<no error>");
    {
      // The newest session has the highest index, as every build appends one sink. The enclosing
      // block drops this reference before the reads, because a sink still held would keep the
      // queue open and the end would not arrive.
      auto sink = receivers->sink(receivers->built() - 1);
      ASSERT_NE(sink, nullptr);
      // Goes in ahead of the cause as a marker. It comes back as kind 5 in first place, which
      // shows that the ending did not discard or overtake it.
      sink->send(AirPlayRecordKind::source_ended, 0, {});
      c.cause(sink);
    }
    // The session is ending but has not let go yet: what was queued before the end still arrives.
    ASSERT_TRUE(receivers->wait_stopping(++stops));
    auto first = read();
    ASSERT_NE(bytes_of(first), nullptr) << error_of(first);
    auto records = airplay_test::read_batch(*bytes_of(first));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].kind, 5);
    receivers->hold_stop = false;
    EXPECT_EQ(read_to_end(), std::string("airplay_ended:") + c.reason);
    ASSERT_TRUE(receivers->wait_all_gone());
    // As the page does after an end: the slot may still hold the ended session for a moment.
    EXPECT_TRUE(is_null_ok(stop()));
  }
}

// The first recorded reason wins: without that rule the later stop would turn the answer into
// client_stop. The sink is only a temporary here, so it does not hold the queue open.
TEST_F(AirPlaySession, AStopAfterTheSinksReasonDoesNotReplaceIt) {
  ASSERT_EQ(error_of(start()), "<no error>");
  receivers->sink(0)->audio_process(std::vector<float>(524289));
  EXPECT_TRUE(is_null_ok(stop()));
  ASSERT_TRUE(receivers->wait_all_gone());
  EXPECT_EQ(error_of(read()), "airplay_ended:packet_too_large");
}

TEST_F(AirPlaySession, AStartThatDoesNotComeUpLeavesNoSessionBehind) {
  // Bounds the hanging case, in which the fake would otherwise wait up to 30 s for its stop
  // signal.
  state.timings.start_wait = 200ms;
  struct Case {
    const char* name;
    bool build_ok;
    airplay_test::FakeReceivers::Start start;
  };
  const std::vector<Case> cases = {
      {"the receiver cannot be built", false, airplay_test::FakeReceivers::Start::ok},
      {"the receiver cannot start", true, airplay_test::FakeReceivers::Start::fail},
      {"the receiver never confirms its start", true, airplay_test::FakeReceivers::Start::hang},
  };
  // Each failure is followed by a normal start on the same state, which would be refused as busy
  // if the failed session still held the slot. When the build fails no receiver is ever counted as
  // alive, so the first wait returns at once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    receivers->build_ok = c.build_ok;
    receivers->start = c.start;
    EXPECT_EQ(error_of(start()), "airplay_unavailable");
    ASSERT_TRUE(receivers->wait_all_gone());
    // Only the prefix is compared, so the test leaves open which reason each kind of failed start
    // records.
    EXPECT_TRUE(error_of(read()).starts_with("airplay_ended:"));

    receivers->build_ok = true;
    receivers->start = airplay_test::FakeReceivers::Start::ok;
    EXPECT_EQ(error_of(start()), "<no error>") << "the next start may succeed";
    EXPECT_TRUE(is_null_ok(stop()));
    ASSERT_TRUE(receivers->wait_all_gone());
  }
}

// Both sessions carry the same id, so only the serial tells them apart. An old session's late
// cleanup must not empty a slot that a newer session has taken in the meantime.
TEST(ClearSession, AnEndingSessionDoesNotTakeANewerOneWithTheSameIdWithIt) {
  airplay::SessionSlot slot;
  auto make = [] {
    auto [sender, receiver] = airplay::make_media_queue();
    return std::make_unique<airplay::Session>(kId, airplay::StopSignal{},
                                              std::make_shared<airplay::PacketReceiver>(std::move(receiver)),
                                              std::make_shared<airplay::LastRead>());
  };
  slot.session = make();
  // The serial and the stop signal are taken before the reset because the session is gone
  // afterwards. The copied signal still shows the reason set while the session was being
  // discarded.
  const auto old_serial = slot.session->serial;
  const airplay::StopSignal old_stop = slot.session->stop;
  slot.session.reset();
  EXPECT_EQ(old_stop.reason(), "client_stop") << "discarding a session stops it";

  slot.session = make();
  const airplay::StopSignal new_stop = slot.session->stop;
  // A stale serial must change nothing: the slot stays filled, and the reason "unknown" shows that
  // the new session has not been stopped. The same call with the current serial then empties the
  // slot and stops the session.
  airplay::clear_session(slot, old_serial);
  ASSERT_NE(slot.session, nullptr);
  EXPECT_EQ(new_stop.reason(), "unknown");
  airplay::clear_session(slot, slot.session->serial);
  EXPECT_EQ(slot.session, nullptr);
  EXPECT_EQ(new_stop.reason(), "client_stop");
}

}  // namespace
