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
  // The same into `out` (replacing its contents, keeping its memory), so a stream that
  // passes the same vector every time allocates nothing once it has warmed up.
  void process_into(std::span<const float> input, std::vector<float>& out);

  std::size_t pending_samples() const noexcept { return pending_.size(); }
  unsigned channels() const noexcept { return channels_; }
  double ratio() const noexcept { return ratio_; }
  // Output frames the filter still holds back (its delay).
  double delay_frames() const;

 private:
  StreamResampler(void* soxr, unsigned channels, double ratio);
  // One whole chunk of input, its output appended to `out`.
  void convert_chunk(const float* chunk, std::vector<float>& out);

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

// Where one stream's last step writes, kept from block to block.
struct MixArea {
  std::vector<float> mixed;
  std::vector<float> resampled;
};

// The same step into `area`: the result is the input itself when it passes unchanged,
// otherwise a view of `area` that stays valid until its next use.
std::span<const float> mixdown_and_resample(std::span<const float> samples, unsigned source_channels,
                                            unsigned output_channels, StreamResampler* resampler, MixArea& area);

}  // namespace tidewheel::codec
