/*
 * Holds the newest floats in a fixed array in arrival order: a push into a full ring drops the
 * oldest sample, and a pop copies from the oldest end.
 */
#include "system_audio/sample_ring.h"

#include <algorithm>

namespace system_audio {

void SampleRing::push(float sample) {
  if (count_ == kCapacity) {
    read_index_ = (read_index_ + 1) % kCapacity;
    --count_;
  }
  samples_[(read_index_ + count_) % kCapacity] = sample;
  ++count_;
}

void SampleRing::push(std::span<const float> samples) {
  for (const float s : samples) push(s);
}

std::size_t SampleRing::pop(float* out, std::size_t capacity) {
  const std::size_t n = std::min(count_, capacity);
  // With read_index_ 23990 and n 30, 10 samples come from the array's end and 20 from its start.
  const std::size_t first = std::min(n, kCapacity - read_index_);
  std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(read_index_), first, out);
  std::copy_n(samples_.begin(), n - first, out + first);
  read_index_ = (read_index_ + n) % kCapacity;
  count_ -= n;
  return n;
}

}  // namespace system_audio
