#pragma once
// Mixes the separately recorded playback streams into one stereo signal.
//
// Each stream arrives on its own, in pieces of its own size and at its own moments, but all of
// them at the rate the output device consumes them. A frame leaves once every stream that is
// currently delivering has supplied it; a stream that has gone quiet (paused, finished, or not
// started yet) stops holding the others back after `quiet_after`, so one paused player costs the
// rest at most that much delay once, and never a gap.
//
// While no stream delivers, time passes as silence, as it does on the output device: a capture of
// a quiet computer still sends blocks, so a page that has gone away is noticed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace system_audio {

class TapMixer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TapMixer(std::chrono::milliseconds quiet_after = std::chrono::milliseconds(100),
                    std::size_t max_held_frames = 9600);

  // Interleaved stereo samples of one stream; a trailing half frame is ignored.
  void add(std::uint32_t tap, std::span<const float> samples, Clock::time_point now);
  void remove(std::uint32_t tap);
  // Appends the frames that can leave now, mixed, to `out` (interleaved stereo at 48 kHz).
  void mix(Clock::time_point now, std::vector<float>& out);

 private:
  struct Tap {
    std::deque<float> held;  // interleaved
    std::optional<Clock::time_point> last_data;
  };
  std::map<std::uint32_t, Tap> taps_;
  // When the mix last gave something out, silence included.
  std::optional<Clock::time_point> last_out_;
  std::chrono::milliseconds quiet_after_;
  std::size_t max_held_samples_;
};

}  // namespace system_audio
