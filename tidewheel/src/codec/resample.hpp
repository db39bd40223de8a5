// Streaming sample-rate conversion of interleaved floats over libsoxr, fed in
// fixed 128-frame chunks, and the one step every audio path ends with: down-mix,
// then resample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tidewheel::codec {

class StreamResampler {
 public:
  static constexpr std::size_t kChunkFrames = 128;

  // None when the rates are equal or libsoxr cannot make the converter.
  static std::unique_ptr<StreamResampler> create(std::uint32_t source_rate, std::uint32_t target_rate,
                                                 unsigned channels);
  ~StreamResampler();
  StreamResampler(const StreamResampler&) = delete;
  StreamResampler& operator=(const StreamResampler&) = delete;

  // Converts every whole chunk now pending; input short of a chunk waits for
  // the next call. The filter keeps its state, so calls form one stream: the
  // first output appears only once the filter's delay is filled.
  std::vector<float> process(std::span<const float> input);

  std::size_t pending_samples() const noexcept { return pending_.size(); }
  unsigned channels() const noexcept { return channels_; }
  double ratio() const noexcept { return ratio_; }
  // Output frames the filter still holds back (its delay).
  double delay_frames() const;

 private:
  StreamResampler(void* soxr, unsigned channels, double ratio);

  void* soxr_;  // soxr_t
  unsigned channels_;
  double ratio_;
  std::vector<float> pending_;
  std::vector<float> chunk_out_;
};

// Down-mixes to the output channel count (see downmix), then passes the result
// through the resampler when there is one.
std::vector<float> mixdown_and_resample(std::span<const float> samples, unsigned source_channels,
                                        unsigned output_channels, StreamResampler* resampler);

}  // namespace tidewheel::codec
