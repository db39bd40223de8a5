// The capture's own rules, apart from any sound server: the ring of newest samples, the mixing
// of separately recorded streams, and which streams count as this application's.
#include "system_audio/own_process.h"
#include "system_audio/sample_ring.h"
#include "system_audio/tap_mixer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <numeric>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using system_audio::SampleRing;
using system_audio::TapMixer;

// Each sample carries its own number, so the values show which ones were lost or moved. Floats
// hold whole numbers this small exactly, so plain equality works.
std::vector<float> counting(std::size_t n, float from = 0) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(SampleRing, ReadingABlockFromAFullRingLeavesTheRest) {
  SampleRing ring;
  ring.push(counting(SampleRing::kCapacity));
  std::vector<float> out(1920);
  EXPECT_EQ(ring.pop(out.data(), out.size()), 1920u);
  // The ring holds 24000 samples, and 24000 - 1920 leaves 22080.
  EXPECT_EQ(ring.size(), 22080u);
  EXPECT_EQ(out.front(), 0.0f);
  EXPECT_EQ(out.back(), 1919.0f);
}

TEST(SampleRing, AFullRingDropsTheOldestAndReadsInOrderAcrossTheWrap) {
  SampleRing ring;
  // One push that is 100 samples over capacity: 0 to 99 must go, 100 to 24099 stay.
  ring.push(counting(SampleRing::kCapacity + 100));
  EXPECT_EQ(ring.size(), SampleRing::kCapacity);
  // The five extra slots hold -1 and must still hold it afterwards, which shows that pop writes no
  // further than the count it returns.
  std::vector<float> out(SampleRing::kCapacity + 5, -1.0f);
  EXPECT_EQ(ring.pop(out.data(), out.size()), SampleRing::kCapacity);
  EXPECT_EQ(out, [] {
    auto v = counting(SampleRing::kCapacity, 100);
    v.resize(SampleRing::kCapacity + 5, -1.0f);
    return v;
  }());
  EXPECT_EQ(ring.pop(out.data(), out.size()), 0u);
}

// --- mixing --------------------------------------------------------------------------------------

struct Mix {
  // A stream silent for more than 100 ms is no longer waited for. Samples are interleaved pairs,
  // so 1000 frames are 2000 floats.
  TapMixer mixer{100ms, 1000};
  // Times are offsets from this one moment, so the tests move the mixer's clock by argument and
  // never sleep.
  TapMixer::Clock::time_point t0 = TapMixer::Clock::now();
  std::vector<float> out;
  void add(std::uint32_t tap, std::vector<float> samples, std::chrono::milliseconds at) {
    mixer.add(tap, samples, t0 + at);
  }
  std::vector<float> take(std::chrono::milliseconds at) {
    out.clear();
    mixer.mix(t0 + at, out);
    return out;
  }
};

TEST(TapMixer, OneStreamPassesStraightThrough) {
  Mix m;
  m.add(1, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 0ms);  // the half frame waits for nothing: it is dropped
  EXPECT_EQ(m.take(0ms), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_TRUE(m.take(1ms).empty());
}

TEST(TapMixer, AFrameLeavesOnceEveryDeliveringStreamHasIt) {
  Mix m;
  m.add(1, {1, 1, 2, 2, 3, 3}, 0ms);
  m.add(2, {10, 10}, 0ms);
  EXPECT_EQ(m.take(1ms), (std::vector<float>{11, 11}));
  EXPECT_TRUE(m.take(2ms).empty()) << "stream 2 is still delivering, so stream 1 waits for it";
  m.add(2, {20, 20, 30, 30, 40, 40}, 10ms);
  EXPECT_EQ(m.take(10ms), (std::vector<float>{22, 22, 33, 33}));
  EXPECT_EQ(m.take(10ms + 101ms), (std::vector<float>{40, 40})) << "stream 1 went quiet; the rest leaves";
}

TEST(TapMixer, AQuietStreamStopsHoldingTheOthersBackWithoutLosingWhatItHeld) {
  Mix m;
  m.add(1, {1, 1}, 0ms);
  m.add(2, {5, 5, 5, 5}, 0ms);
  EXPECT_EQ(m.take(0ms), (std::vector<float>{6, 6}));
  // Stream 1 pauses; stream 2 goes on.
  m.add(2, {7, 7}, 50ms);
  EXPECT_TRUE(m.take(50ms).empty());
  m.add(2, {8, 8}, 120ms);
  // At 120 ms stream 1 has been silent past the limit, so the frame 5 left over from the first mix
  // leaves, ahead of 7 and 8.
  EXPECT_EQ(m.take(120ms), (std::vector<float>{5, 5, 7, 7, 8, 8}));
  // It comes back and is mixed in again from where it resumes.
  m.add(1, {100, 100}, 130ms);
  m.add(2, {9, 9}, 130ms);
  EXPECT_EQ(m.take(130ms), (std::vector<float>{109, 109}));
}

TEST(TapMixer, WhenNothingPlaysTimePassesAsSilence) {
  Mix m;
  EXPECT_TRUE(m.take(0ms).empty()) << "the clock starts";
  // 48 frames a millisecond with two samples each make 96 floats, so 20 ms are 20 * 96 = 1920.
  EXPECT_EQ(m.take(20ms), std::vector<float>(1920, 0.0f));
  m.add(1, {0.5f, 0.5f}, 25ms);
  EXPECT_EQ(m.take(25ms), (std::vector<float>{0.5f, 0.5f})) << "a delivering stream is all there is";
  EXPECT_TRUE(m.take(100ms).empty()) << "it may still be delivering";
  EXPECT_EQ(m.take(135ms).size(), 110 * 96u) << "once it is quiet, silence covers the time since its last sound";
  // 1000 ms have passed since the last mix, yet only 200 ms of silence come out.
  EXPECT_EQ(m.take(1135ms).size(), 200 * 96u) << "a long stall is not made up in full";
  std::size_t total = 0;
  for (int ms = 1136; ms <= 2135; ++ms) total += m.take(std::chrono::milliseconds(ms)).size();
  EXPECT_EQ(total, 1000 * 96u) << "many small steps add up to the time that passed";
}

TEST(TapMixer, AStreamRunningAheadKeepsOnlyItsNewestAudio) {
  Mix m;  // holds at most 1000 frames per stream
  m.add(2, {}, 0ms);  // delivering, but nothing yet
  // 2400 samples are 1200 frames, 200 over the limit, so the oldest 400 samples go and the value
  // 400 is the first one left.
  m.add(1, counting(2400), 0ms);
  EXPECT_TRUE(m.take(0ms).empty());
  const auto rest = m.take(200ms);
  ASSERT_EQ(rest.size(), 2000u);
  EXPECT_EQ(rest.front(), 400.0f);
  EXPECT_EQ(rest.back(), 2399.0f);
}

TEST(TapMixer, ARemovedStreamTakesWhatItHeldWithIt) {
  Mix m;
  m.add(1, {1, 1}, 0ms);
  m.add(2, {2, 2, 3, 3}, 0ms);
  m.take(0ms);
  // Stream 2 still holds the frame 3 here; left in, it would turn the next result into 4 + 3 = 7.
  m.mixer.remove(2);
  m.add(1, {4, 4}, 5ms);
  EXPECT_EQ(m.take(5ms), (std::vector<float>{4, 4}));
}

// --- whose stream --------------------------------------------------------------------------------

struct Child {
  // The fork happens before the constructor body, which both processes then enter; 0 marks the
  // child.
  pid_t pid = fork();
  Child() {
    if (pid == 0) {
      // The child must not return into the test run. It sleeps until a signal comes, and _exit
      // ends it without running the exit handlers it inherited.
      pause();
      _exit(0);
    }
  }
  ~Child() {
    // After a failed fork pid is -1, and kill with -1 would signal every process this user may
    // signal.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise stay behind as a zombie until the test
    // program ends.
    waitpid(pid, nullptr, 0);
  }
};

TEST(OwnStream, ThisProcessAndItsChildrenAreOursAndNoOneElseIs) {
  using system_audio::is_own_stream;
  const pid_t self = getpid();
  const std::string host = "here";
  Child child;
  struct Row {
    const char* name;
    system_audio::StreamOwner owner;
    bool own;
  } rows[] = {
      {"this process", {std::to_string(self), host}, true},
      {"a child", {std::to_string(child.pid), host}, true},
      {"no host named", {std::to_string(self), std::nullopt}, true},
      {"the parent", {std::to_string(getppid()), host}, false},
      {"init", {"1", host}, false},
      {"a process that is gone", {"2147483646", host}, false},
      {"our pid on another host", {std::to_string(self), std::string("elsewhere")}, false},
      {"no process named", {std::nullopt, host}, false},
      {"not a number", {std::to_string(self) + "x", host}, false},
      {"empty", {std::string(), host}, false},
      {"negative", {"-" + std::to_string(self), host}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_own_stream(row.owner, self, host), row.own) << row.name;
}

}  // namespace
