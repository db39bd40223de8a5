/*
 * Converts interleaved floats from one sample rate to another with libsoxr, optionally after a
 * down-mix. Input is fed to libsoxr in chunks of fixed size; a remainder waits in `pending_` and
 * goes ahead of the next call's input, so the stream stays continuous across calls. One resampler
 * therefore serves one stream, with its calls in stream order.
 */
#include "codec/resample.hpp"

#include <algorithm>
#include <cmath>

#include <soxr.h>

#include "codec/downmix.hpp"

namespace tidewheel::codec {

std::unique_ptr<StreamResampler> StreamResampler::create(std::uint32_t source_rate, std::uint32_t target_rate,
                                                         unsigned channels) {
  // Equal rates also give null, which mixdown_and_resample takes as no conversion.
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
  // `pending_` never grows beyond one chunk, so this reservation spares it later allocations.
  pending_.reserve(kChunkFrames * channels_);
}

StreamResampler::~StreamResampler() { soxr_delete(static_cast<soxr_t>(soxr_)); }

// Frames still waiting in `pending_` are not counted, as libsoxr has not seen them yet.
double StreamResampler::delay_frames() const { return soxr_delay(static_cast<soxr_t>(soxr_)); }

std::vector<float> StreamResampler::process(std::span<const float> input) {
  std::vector<float> result;
  process_into(input, result);
  return result;
}

void StreamResampler::process_into(std::span<const float> input, std::vector<float>& out) {
  // Cleared before the input is read, so `input` must not point into `out`.
  out.clear();
  const std::size_t chunk = kChunkFrames * channels_;
  // The chunk an earlier call left unfinished goes first; whole chunks of the input are then
  // converted where they lie, and only the tail waits in `pending_`.
  if (!pending_.empty()) {
    const std::size_t take = std::min(chunk - pending_.size(), input.size());
    pending_.insert(pending_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(take));
    input = input.subspan(take);
    // All of the input is in `pending_` by now, so `out` stays empty although samples were given.
    // Were a chunk 1000 samples, 300 pending and 1900 new ones would convert one chunk and leave
    // 1200, then convert another and leave 200.
    if (pending_.size() < chunk) return;
    convert_chunk(pending_.data(), out);
    pending_.clear();
  }
  while (input.size() >= chunk) {
    convert_chunk(input.data(), out);
    input = input.subspan(chunk);
  }
  pending_.assign(input.begin(), input.end());
}

void StreamResampler::convert_chunk(const float* in, std::vector<float>& out) {
  auto* soxr = static_cast<soxr_t>(soxr_);
  const std::size_t out_frames_capacity = chunk_out_.size() / channels_;
  std::size_t in_left = kChunkFrames;
  // A chunk is taken whole; libsoxr may need more than one call to give out
  // everything it can produce from it.
  for (int guard = 0; guard < 64; ++guard) {
    std::size_t used = 0;
    std::size_t produced = 0;
    // Once the chunk is used up, further turns pass a length of zero with a valid pointer, which
    // only collects output; a null pointer would tell libsoxr that the stream has ended.
    const soxr_error_t error = soxr_process(soxr, in, in_left, &used, chunk_out_.data(), out_frames_capacity, &produced);
    if (error != nullptr) break;  // the chunk is skipped; the stream goes on
    out.insert(out.end(), chunk_out_.begin(), chunk_out_.begin() + static_cast<std::ptrdiff_t>(produced * channels_));
    in += used * channels_;
    in_left -= used;
    // A full output buffer may mean that more is waiting, so the loop ends only when one comes
    // back partly filled.
    if (in_left == 0 && produced < out_frames_capacity) break;
  }
}

std::vector<float> mixdown_and_resample(std::span<const float> samples, unsigned source_channels,
                                        unsigned output_channels, StreamResampler* resampler) {
  MixArea area;
  const auto out = mixdown_and_resample(samples, source_channels, output_channels, resampler, area);
  // The view may point into the local `area`, so it is copied before that goes away.
  return {out.begin(), out.end()};
}

std::span<const float> mixdown_and_resample(std::span<const float> samples, unsigned source_channels,
                                            unsigned output_channels, StreamResampler* resampler, MixArea& area) {
  // The resampler must have been created for the channel count of `mixed`: `output_channels` after
  // a real down-mix, otherwise `source_channels`.
  const std::span<const float> mixed = downmix_into(samples, source_channels, output_channels, area.mixed);
  if (resampler == nullptr) return mixed;
  resampler->process_into(mixed, area.resampled);
  return area.resampled;
}

}  // namespace tidewheel::codec
