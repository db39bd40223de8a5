/*
 * Reduces interleaved frames to fewer channels by folding each one to a clamped stereo pair, which
 * is then stored as it is or averaged to mono. The result is a view of either the caller's samples
 * or the work area; the owning variant compares pointers to know which one to copy or return.
 */
#include "codec/downmix.hpp"

#include <algorithm>

namespace tidewheel::codec {
namespace {

struct Stereo {
  float left;
  float right;
};

Stereo fold(const float* c, unsigned channels) {
  constexpr float a = kDownmixWeight;
  float left;
  float right;
  if (channels == 6) {
    // With 0.5 in front left, centre and left surround the sum is 0.5 + 0.3535 + 0.3535 = 1.207,
    // which the clamp below brings to 1.
    left = c[0] + a * c[2] + a * c[4];
    right = c[1] + a * c[2] + a * c[5];
  } else if (channels == 8) {
    left = c[0] + a * c[2] + a * c[4] + a * c[6];
    right = c[1] + a * c[2] + a * c[5] + a * c[7];
  } else if (channels >= 2) {
    left = c[0];
    right = c[1];
  } else {
    left = right = c[0];
  }
  return {std::clamp(left, -1.0f, 1.0f), std::clamp(right, -1.0f, 1.0f)};
}

}  // namespace

std::vector<float> downmix(std::span<const float> samples, unsigned source_channels, unsigned output_channels) {
  std::vector<float> area;
  const auto out = downmix_into(samples, source_channels, output_channels, area);
  if (out.data() == samples.data()) return {samples.begin(), samples.end()};
  return area;
}

std::span<const float> downmix_into(std::span<const float> samples, unsigned source_channels,
                                    unsigned output_channels, std::vector<float>& area) {
  if (source_channels == 0 || output_channels == 0 || output_channels >= source_channels) return samples;
  const std::size_t frames = samples.size() / source_channels;
  area.assign(frames * output_channels, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    const Stereo s = fold(samples.data() + i * source_channels, source_channels);
    float* o = area.data() + i * output_channels;
    if (output_channels == 1) {
      o[0] = std::clamp(0.5f * (s.left + s.right), -1.0f, 1.0f);
    } else {
      o[0] = s.left;
      o[1] = s.right;
    }
  }
  return area;
}

}  // namespace tidewheel::codec
