#include "codec/resample.hpp"

#include <cmath>

#include <soxr.h>

#include "codec/downmix.hpp"

namespace tidewheel::codec {

std::unique_ptr<StreamResampler> StreamResampler::create(std::uint32_t source_rate, std::uint32_t target_rate,
                                                         unsigned channels) {
  if (source_rate == target_rate || source_rate == 0 || target_rate == 0 || channels == 0) return nullptr;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t soxr = soxr_create(source_rate, target_rate, channels, &error, &io, &quality, nullptr);
  if (error != nullptr || soxr == nullptr) {
    soxr_delete(soxr);
    return nullptr;
  }
  return std::unique_ptr<StreamResampler>(
      new StreamResampler(soxr, channels, static_cast<double>(target_rate) / static_cast<double>(source_rate)));
}

StreamResampler::StreamResampler(void* soxr, unsigned channels, double ratio)
    : soxr_(soxr), channels_(channels), ratio_(ratio) {
  // Room for what one chunk can produce, with margin for the filter's bursts.
  chunk_out_.resize((static_cast<std::size_t>(std::ceil(kChunkFrames * ratio_)) + 64) * channels_);
}

StreamResampler::~StreamResampler() { soxr_delete(static_cast<soxr_t>(soxr_)); }

double StreamResampler::delay_frames() const { return soxr_delay(static_cast<soxr_t>(soxr_)); }

std::vector<float> StreamResampler::process(std::span<const float> input) {
  pending_.insert(pending_.end(), input.begin(), input.end());
  std::vector<float> result;
  const std::size_t chunk = kChunkFrames * channels_;
  auto* soxr = static_cast<soxr_t>(soxr_);
  const std::size_t out_frames_capacity = chunk_out_.size() / channels_;
  std::size_t offset = 0;
  while (pending_.size() - offset >= chunk) {
    const float* in = pending_.data() + offset;
    std::size_t in_left = kChunkFrames;
    // A chunk is taken whole; libsoxr may need more than one call to give out
    // everything it can produce from it.
    for (int guard = 0; guard < 64; ++guard) {
      std::size_t used = 0;
      std::size_t produced = 0;
      const soxr_error_t error =
          soxr_process(soxr, in, in_left, &used, chunk_out_.data(), out_frames_capacity, &produced);
      if (error != nullptr) break;  // the chunk is skipped; the stream goes on
      result.insert(result.end(), chunk_out_.begin(),
                    chunk_out_.begin() + static_cast<std::ptrdiff_t>(produced * channels_));
      in += used * channels_;
      in_left -= used;
      if (in_left == 0 && produced < out_frames_capacity) break;
    }
    offset += chunk;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
  return result;
}

std::vector<float> mixdown_and_resample(std::span<const float> samples, unsigned source_channels,
                                        unsigned output_channels, StreamResampler* resampler) {
  std::vector<float> mixed = downmix(samples, source_channels, output_channels);
  if (resampler == nullptr) return mixed;
  return resampler->process(mixed);
}

}  // namespace tidewheel::codec
