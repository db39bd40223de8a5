#pragma once
// The newest captured samples, waiting for the worker. When the worker falls behind, the oldest
// samples make room: a late page hears the present, not a growing backlog.

#include <array>
#include <cstddef>
#include <span>

namespace system_audio {

class SampleRing {
 public:
  // 0.25 s of 48 kHz stereo.
  static constexpr std::size_t kCapacity = 24000;

  void push(float sample);
  void push(std::span<const float> samples);
  // Copies up to `capacity` of the oldest samples out; answers how many.
  std::size_t pop(float* out, std::size_t capacity);
  std::size_t size() const { return count_; }
  void clear() { read_index_ = count_ = 0; }

 private:
  std::array<float, kCapacity> samples_{};
  std::size_t read_index_ = 0;
  std::size_t count_ = 0;
};

}  // namespace system_audio
