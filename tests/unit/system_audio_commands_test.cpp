// The capture registry and its worker, driven through a source whose behaviour each test scripts
// and a page channel that records what reaches the page.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "system_audio/capture.h"
#include "system_audio/commands.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using system_audio::WorkerTimings;

// Fast enough for a test; the ratios between polling and giving up are the application's.
const WorkerTimings kFast{10ms, 300ms};

// Gives "" for an answer that is no error, so a test can compare success and failure through the
// same string.
std::string error_of(const shell::Answer& answer) {
  const auto* e = std::get_if<shell::ErrorAnswer>(&answer);
  return e ? e->text : "";
}

// Stricter than an empty error_of: the answer must be JSON and its value null, so a JSON answer
// with content does not pass.
bool answered_null(const shell::Answer& answer) {
  const auto* j = std::get_if<shell::JsonAnswer>(&answer);
  return j && j->value.is_null();
}

// A source that answers its start with a fixed status and each read from a script: a number of
// samples to hand out (their values count up across reads), 0 for nothing yet, or -1 for a failed
// capture. When the script runs out, reads keep answering its last entry.
class ScriptedSource : public system_audio::CaptureSource {
 public:
  ScriptedSource(std::int32_t status, std::deque<std::int32_t> reads) : status_(status), reads_(std::move(reads)) {}

  std::int32_t start() override {
    // fetch_add returns the count from before this start, so anything but 0 means that this object
    // was started again before its stop.
    if (running_.fetch_add(1) != 0) overlapped_ = true;
    // Holds the start open for a while, so that a second start of the same object has time to run
    // into it.
    std::this_thread::sleep_for(20ms);
    starts_++;
    // A failed start does not count as running, because no stop follows it; the ending cases
    // expect 0 stops there.
    if (status_ != 0) running_--;
    return status_;
  }
  std::int32_t read(float* buffer, std::size_t capacity) override {
    std::lock_guard guard(mutex_);
    capacities_.push_back(capacity);
    // The front entry is removed only while another follows, so the last one stays and repeats:
    // {0, 0, -1} answers 0, 0, -1, -1 and so on. An empty script answers 0.
    const std::int32_t next = reads_.size() > 1 ? reads_.front() : reads_.empty() ? 0 : reads_.front();
    if (reads_.size() > 1) reads_.pop_front();
    // counter_ runs on across reads, so a lost or repeated block shows as a jump in the values. A
    // negative entry writes nothing.
    for (std::int32_t i = 0; i < next && static_cast<std::size_t>(i) < capacity; ++i) buffer[i] = counter_++;
    // A failure code passes through unchanged; a count is cut to the capacity, matching what the
    // loop wrote.
    return next < 0 ? next : std::min<std::int32_t>(next, static_cast<std::int32_t>(capacity));
  }
  void stop() override {
    stops_++;
    running_--;
  }

  int starts() const { return starts_; }
  int stops() const { return stops_; }
  bool overlapped() const { return overlapped_; }
  // Returns a copy made under the lock, since the worker may be adding to the list in a read at
  // the same moment.
  std::vector<std::size_t> capacities() {
    std::lock_guard guard(mutex_);
    return capacities_;
  }

 private:
  const std::int32_t status_;
  // Guards the script, the list of capacities and the sample counter, which read changes on the
  // worker's side. The atomics below are read by the test without it.
  std::mutex mutex_;
  std::deque<std::int32_t> reads_;
  std::vector<std::size_t> capacities_;
  float counter_ = 0;
  std::atomic<int> starts_{0}, stops_{0}, running_{0};
  std::atomic<bool> overlapped_{false};
};

// What the page receives; it may refuse from some message on, as a page that has gone does.
struct Page {
  std::mutex mutex;
  std::vector<json> messages;
  // Index of the first send to refuse, counted from 0; every later one is refused too. A negative
  // value refuses none.
  std::atomic<int> refuse_from{-1};
  std::atomic<int> attempts{0};

  // The returned function keeps a bare pointer to this Page, so it must not be called once the
  // Page is gone. A test that ends with its capture still running needs a source with nothing more
  // to send.
  system_audio::MessageSender sender() {
    return [this](const json& m) {
      // Refused sends are counted as well, so the page stays gone once it has reached refuse_from.
      // They return before the push and never show up in messages.
      const int n = attempts++;
      if (refuse_from >= 0 && n >= refuse_from) return false;
      std::lock_guard guard(mutex);
      messages.push_back(json::parse(m.dump()));  // as the page would parse it
      return true;
    };
  }
  std::vector<json> received() {
    std::lock_guard guard(mutex);
    return messages;
  }
  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (const auto& m : received()) out.push_back(m.at("type"));
    return out;
  }
};

// Takes the registry's mutex itself, so it must not be called by a thread that already holds it.
bool slot_empty() {
  std::lock_guard guard(system_audio::active().mutex);
  return !system_audio::active().capture.has_value();
}

// Polls every 5 ms and returns as soon as the check holds. It can only show that something
// happens; that something does not happen is tested with a fixed sleep instead.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = 3000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts.
  return check();
}

class CaptureTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // No capture may outlive its test: the slot and the source are the process's.
    if (!slot_empty()) {
      std::string id;
      {
        // The id is copied and the lock released before stop_capture is called, which leaves that
        // call free to take the same mutex.
        std::lock_guard guard(system_audio::active().mutex);
        id = system_audio::active().capture->id;
      }
      system_audio::stop_capture(id);
    }
    // Asking for a stop is not the end of it: the worker clears the slot in its own time, and the
    // next test needs it empty.
    EXPECT_TRUE(eventually(slot_empty));
  }
};

// --- how a capture ends ---------------------------------------------------------------------------

struct EndingCase {
  const char* name;
  // What start() returns: 0 lets the capture run, any other value ends up in the answer, as 2 does
  // in system_audio_unavailable_2.
  std::int32_t status;
  std::deque<std::int32_t> reads;
  int refuse_from;  // -1: the page takes everything
  std::string answer;  // "" for success
  std::vector<std::string> messages;
  int stops;
};

// Deriving from CaptureTest gives each case its TearDown, so no case starts with the slot still
// taken by the one before.
class CaptureEnding : public CaptureTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(CaptureEnding, EndsAsTheRulesSay) {
  const auto& c = GetParam();
  auto source = std::make_shared<ScriptedSource>(c.status, c.reads);
  Page page;
  // Set before the start, because the worker may send its first message before start_capture
  // returns.
  page.refuse_from = c.refuse_from;

  const auto answer = system_audio::start_capture("cap-1", page.sender(), source, kFast);
  EXPECT_EQ(error_of(answer), c.answer);
  if (c.answer.empty()) {
    EXPECT_TRUE(answered_null(answer));
  }

  // Messages and stops are compared only after this, as the worker may still be sending until
  // then. The source must already be stopped when the slot empties, or the count below would fall
  // short.
  ASSERT_TRUE(eventually(slot_empty)) << "the worker removes its own registration";
  EXPECT_EQ(page.types(), c.messages);
  EXPECT_EQ(source->stops(), c.stops);
  EXPECT_EQ(source->starts(), 1);
}

// A failed start expects no stop, and each capture that did start expects exactly one, however it
// ends. In the cases reading {1920} the entry repeats, so the source always has another block
// ready and only the page decides how the capture ends.
INSTANTIATE_TEST_SUITE_P(
    Rules, CaptureEnding,
    ::testing::Values(
        EndingCase{"no server or no device", 1, {}, -1, "system_audio_unavailable_1", {}, 0},
        EndingCase{"record stream not attached", 2, {}, -1, "system_audio_unavailable_2", {}, 0},
        EndingCase{"record stream not started", 3, {}, -1, "system_audio_unavailable_3", {}, 0},
        EndingCase{"built without capture", 4, {}, -1, "system_audio_unavailable_4", {}, 0},
        EndingCase{"read fails at once", 0, {-1}, -1, "", {"ended"}, 1},
        EndingCase{"read fails after empty reads", 0, {0, 0, -1}, -1, "", {"ended"}, 1},
        // Unacknowledged, the second block never comes; the page is given up after the limit.
        EndingCase{"page never acknowledges", 0, {1920}, -1, "", {"samples", "ended"}, 1},
        // A page that cannot be reached is told nothing more, not even "ended".
        EndingCase{"page gone at the first block", 0, {1920}, 0, "", {}, 1},
        EndingCase{"ended cannot be delivered", 0, {-1}, 0, "", {}, 1}),
    unit::ByName{});

// --- blocks and acknowledgements ------------------------------------------------------------------

TEST_F(CaptureTest, OneBlockPerAcknowledgementAtMost1920SamplesEach) {
  auto source = std::make_shared<ScriptedSource>(0, std::deque<std::int32_t>{1920, 1920, 700, 1920});
  Page page;
  ASSERT_TRUE(answered_null(system_audio::start_capture("cap-acks", page.sender(), source, kFast)));

  ASSERT_TRUE(eventually([&] { return page.received().size() == 1; }));
  // Six polling intervals of 10 ms, enough for a stray second block to show, yet well under the
  // 300 ms after which the page would be given up.
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(page.received().size(), 1u) << "no second block without an acknowledgement";

  // Each acknowledgement waits for its own block before the next is given, so every block can be
  // matched to one acknowledgement.
  for (std::size_t expected = 2; expected <= 4; ++expected) {
    system_audio::acknowledge_capture("cap-acks");
    ASSERT_TRUE(eventually([&] { return page.received().size() == expected; }));
  }
  // The fourth block is left unacknowledged. The script would repeat 1920, so a fifth block would
  // show up in this pause if one were sent.
  std::this_thread::sleep_for(60ms);
  const auto messages = page.received();
  ASSERT_EQ(messages.size(), 4u);

  std::vector<std::size_t> sizes;
  // Runs on over all four blocks: 1920 + 1920 + 700 + 1920 = 6460 samples, numbered 0 to 6459.
  float next = 0;
  for (const auto& m : messages) {
    ASSERT_EQ(m.at("type"), "samples");
    sizes.push_back(m.at("samples").size());
    for (const auto& v : m.at("samples")) EXPECT_EQ(v.get<float>(), next++) << "samples arrive in order, none lost";
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1920, 1920, 700, 1920}));
  // The worker asks for a full block each time, also after a read that gave only 700.
  for (const auto capacity : source->capacities()) EXPECT_EQ(capacity, 1920u);
}

TEST_F(CaptureTest, AnEmptyReadKeepsTheAcknowledgementForTheNextSamples) {
  // Nothing for a while, then samples: they go out without a further acknowledgement.
  auto source = std::make_shared<ScriptedSource>(0, std::deque<std::int32_t>{0, 0, 0, 0, 0, 480, 0});
  Page page;
  ASSERT_TRUE(answered_null(system_audio::start_capture("cap-empty", page.sender(), source, kFast)));
  // The test never acknowledges: a capture may send its first block unasked, and five empty reads
  // must not use that up.
  ASSERT_TRUE(eventually([&] { return page.received().size() == 1; }));
  EXPECT_EQ(page.received()[0].at("samples").size(), 480u);
}

TEST_F(CaptureTest, EmptyReadsAreNoSilenceFromThePage) {
  // A capture with nothing to hand out is not a page that stopped acknowledging.
  auto source = std::make_shared<ScriptedSource>(0, std::deque<std::int32_t>{0});
  Page page;
  ASSERT_TRUE(answered_null(system_audio::start_capture("cap-quiet", page.sender(), source, kFast)));
  // 900 ms, three times the limit, so a worker that counted empty reads against the page would
  // have given up by now.
  std::this_thread::sleep_for(3 * kFast.acknowledgement_limit);
  EXPECT_TRUE(page.received().empty());
  EXPECT_FALSE(slot_empty());
}

TEST_F(CaptureTest, SamplesThatAreNoNumbersTravelAsNull) {
  // JSON has no NaN or infinity, so these become null and keep their place in the block. 0.25 and
  // -1.5 are exact in binary, which lets the text be compared literally.
  const float values[] = {0.25f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), -1.5f};
  EXPECT_EQ(json::parse(system_audio::AudioEvent::samples(values).dump()),
            json::parse(R"({"type":"samples","samples":[0.25,null,null,-1.5]})"));
  EXPECT_EQ(system_audio::AudioEvent::ended().dump(), R"({"type":"ended"})");
  // The page reads `type` first, as written.
  EXPECT_EQ(system_audio::AudioEvent::samples(values).dump(), R"({"type":"samples","samples":[0.25,null,null,-1.5]})");
}

// --- the registry ---------------------------------------------------------------------------------

TEST_F(CaptureTest, OneCaptureAtATimeAndOnlyItsOwnIdReachesIt) {
  auto source = std::make_shared<ScriptedSource>(0, std::deque<std::int32_t>{480});
  Page page;
  // The limit is 10 s here because the block stays unacknowledged through the checks below; a
  // short one could end the capture in the middle of them.
  ASSERT_TRUE(answered_null(system_audio::start_capture("cap-a", page.sender(), source, {10ms, 10'000ms})));
  ASSERT_TRUE(eventually([&] { return page.received().size() == 1; }));

  auto other = std::make_shared<ScriptedSource>(0, std::deque<std::int32_t>{480});
  EXPECT_EQ(error_of(system_audio::start_capture("cap-b", page.sender(), other, kFast)), "audio_busy");
  // The running capture's own id is refused as well; a second start neither replaces nor joins it.
  EXPECT_EQ(error_of(system_audio::start_capture("cap-a", page.sender(), other, kFast)), "audio_busy");
  EXPECT_EQ(other->starts(), 0);

  // Through the commands themselves: a foreign id neither acknowledges nor stops, and both answer null.
  EXPECT_TRUE(answered_null(system_audio::acknowledge_system_audio("cap-b")));
  EXPECT_TRUE(answered_null(system_audio::stop_system_audio("cap-b")));
  // Ids are compared with case, so this one is foreign too.
  EXPECT_TRUE(answered_null(system_audio::stop_system_audio("CAP-A")));
  std::this_thread::sleep_for(60ms);
  // The script repeats 480, so an acknowledgement wrongly accepted from cap-b would have let a
  // second block out.
  EXPECT_EQ(page.received().size(), 1u);
  EXPECT_FALSE(slot_empty());

  EXPECT_TRUE(answered_null(system_audio::acknowledge_system_audio("cap-a")));
  ASSERT_TRUE(eventually([&] { return page.received().size() == 2; }));
  // The second block is unacknowledged, so no third can slip in before the stop and the list below
  // is exact.
  EXPECT_TRUE(answered_null(system_audio::stop_system_audio("cap-a")));
  ASSERT_TRUE(eventually(slot_empty));
  EXPECT_EQ(page.types(), (std::vector<std::string>{"samples", "samples"})) << "a stop ends without a message";
  EXPECT_EQ(source->stops(), 1);
}

TEST_F(CaptureTest, AFailedStartLeavesTheSlotFreeForTheNextCapture) {
  auto failing = std::make_shared<ScriptedSource>(3, std::deque<std::int32_t>{});
  Page page;
  EXPECT_EQ(error_of(system_audio::start_capture("cap-x", page.sender(), failing, kFast)), "system_audio_unavailable_3");
  ASSERT_TRUE(eventually(slot_empty));
  auto next = std::make_shared<ScriptedSource>(0, std::deque<std::int32_t>{0});
  // The same id may be used again, since the failed start left no registration behind. TearDown
  // ends this capture.
  EXPECT_TRUE(answered_null(system_audio::start_capture("cap-x", page.sender(), next, kFast)));
}

TEST_F(CaptureTest, ANewCaptureStartsItsSourceOnlyAfterThePreviousOneStoppedIt) {
  Page page;
  auto first = std::make_shared<ScriptedSource>(0, std::deque<std::int32_t>{0});
  auto second = std::make_shared<ScriptedSource>(0, std::deque<std::int32_t>{0});
  ASSERT_TRUE(answered_null(system_audio::start_capture("cap-1", page.sender(), first, kFast)));
  system_audio::stop_capture("cap-1");
  // Whether the slot is already free or not, the two sources must never run at once.
  const auto answer = eventually([&] {
    const auto a = system_audio::start_capture("cap-2", page.sender(), second, kFast);
    return error_of(a) != "audio_busy";
  });
  ASSERT_TRUE(answer);
  EXPECT_EQ(first->stops(), 1);
  // The refused tries must not have touched the source: only the accepted one starts it.
  EXPECT_EQ(second->starts(), 1);
  EXPECT_FALSE(first->overlapped() || second->overlapped());
}

class ThrowingSource : public system_audio::CaptureSource {
 public:
  // Throws instead of returning a status, which tests the path where the worker itself breaks
  // rather than the capture being unavailable.
  std::int32_t start() override { throw std::runtime_error("source broke"); }
  std::int32_t read(float*, std::size_t) override { return -1; }
  void stop() override {}
};

TEST_F(CaptureTest, AWorkerThatFailsAnswersAudioWorkerAndLeavesTheSlotFree) {
  Page page;
  // The exception must be turned into an answer for the caller; escaping from a thread, it would
  // end the whole process.
  EXPECT_EQ(error_of(system_audio::start_capture("cap-t", page.sender(), std::make_shared<ThrowingSource>(), kFast)),
            "audio_worker");
  EXPECT_TRUE(eventually(slot_empty));
  EXPECT_TRUE(page.received().empty());
}

// --- ids ------------------------------------------------------------------------------------------

struct IdCase {
  const char* name;
  std::string id;
  bool accepted;
};

class CaptureIds : public CaptureTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(CaptureIds, AreOneTo128Bytes) {
  const auto& c = GetParam();
  // Status 4 makes an accepted id fail at once in the source, so the error text alone tells
  // whether the id check was passed, and no capture is left running.
  auto source = std::make_shared<ScriptedSource>(4, std::deque<std::int32_t>{});
  Page page;
  const std::string error = error_of(system_audio::start_capture(c.id, page.sender(), source, kFast));
  EXPECT_EQ(error, c.accepted ? "system_audio_unavailable_4" : "invalid_capture_id");
  // A bad id is turned away before the source is started.
  EXPECT_EQ(source->starts(), c.accepted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Ids, CaptureIds,
                         ::testing::Values(IdCase{"empty", "", false}, IdCase{"one byte", "a", true},
                                           IdCase{"128 bytes", std::string(128, 'x'), true},
                                           IdCase{"129 bytes", std::string(129, 'x'), false},
                                           // the limit counts bytes, not characters
                                           IdCase{"65 two-byte characters",
                                                  [] {
                                                    std::string s;
                                                    // Two bytes each, so 65 of them make 130 bytes: over
                                                    // the limit of 128, though a count of characters
                                                    // would let them pass.
                                                    for (int i = 0; i < 65; ++i) s += "\xc3\xa9";
                                                    return s;
                                                  }(),
                                                  false}),
                         unit::ByName{});

}  // namespace
