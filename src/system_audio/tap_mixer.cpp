#include "system_audio/tap_mixer.h"

#include <algorithm>
#include <limits>

namespace system_audio {

namespace {
constexpr std::int64_t kRate = 48000;
constexpr auto kMaxSilence = std::chrono::milliseconds(200);
}  // namespace

TapMixer::TapMixer(std::chrono::milliseconds quiet_after, std::size_t max_held_frames)
    : quiet_after_(quiet_after), max_held_samples_(max_held_frames * 2) {}

void TapMixer::add(std::uint32_t tap, std::span<const float> samples, Clock::time_point now) {
  auto& t = taps_[tap];
  t.held.insert(t.held.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() & ~std::size_t{1}));
  // Streams on different devices run on different clocks; the faster one must not pile up.
  if (t.held.size() > max_held_samples_) t.held.erase(t.held.begin(), t.held.end() - static_cast<std::ptrdiff_t>(max_held_samples_));
  t.last_data = now;
}

void TapMixer::remove(std::uint32_t tap) { taps_.erase(tap); }

void TapMixer::mix(Clock::time_point now, std::vector<float>& out) {
  std::size_t ready = std::numeric_limits<std::size_t>::max();
  bool any_delivering = false;
  std::size_t most_held = 0;
  for (const auto& [id, t] : taps_) {
    most_held = std::max(most_held, t.held.size());
    if (!t.last_data || now - *t.last_data > quiet_after_) continue;
    any_delivering = true;
    ready = std::min(ready, t.held.size());
  }
  // Nobody delivering: what the quiet streams still hold goes out, or else the silence of the
  // time since the last output (a loop that stalled for long does not make up all of it).
  if (!any_delivering) ready = most_held;
  if (!any_delivering && ready == 0) {
    if (last_out_) {
      using std::chrono::nanoseconds;
      const auto quiet = std::chrono::duration_cast<nanoseconds>(std::min<Clock::duration>(now - *last_out_, kMaxSilence));
      const auto frames = static_cast<std::size_t>(quiet.count() * kRate / 1'000'000'000);
      if (frames == 0) return;
      out.resize(out.size() + frames * 2, 0.0f);
      // Only the whole frames given out count, so the fractions add up over many calls.
      *last_out_ += std::chrono::duration_cast<Clock::duration>(
          nanoseconds(static_cast<std::int64_t>(frames) * 1'000'000'000 / static_cast<std::int64_t>(kRate)));
      if (now - *last_out_ > kMaxSilence) last_out_ = now;
    } else {
      last_out_ = now;
    }
    return;
  }
  if (ready == 0) return;
  last_out_ = now;

  const std::size_t base = out.size();
  out.resize(base + ready, 0.0f);
  for (auto& [id, t] : taps_) {
    const std::size_t n = std::min(ready, t.held.size());
    for (std::size_t i = 0; i < n; ++i) out[base + i] += t.held[i];
    t.held.erase(t.held.begin(), t.held.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

}  // namespace system_audio
