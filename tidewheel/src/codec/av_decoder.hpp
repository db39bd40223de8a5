// A libavcodec audio decoder fed one whole packet at a time. The AAC decoders
// build on it; tests and benchmarks use it as the independent reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "tidewheel/bytes.hpp"

namespace tidewheel::codec {

class AvAudioDecoder {
 public:
  // Opens the decoder with the given configuration bytes (may be empty), rate and
  // channel count; none when libavcodec refuses it.
  static std::unique_ptr<AvAudioDecoder> open(AVCodecID codec, ByteSpan extradata, int sample_rate, int channels);

  ~AvAudioDecoder();
  AvAudioDecoder(const AvAudioDecoder&) = delete;
  AvAudioDecoder& operator=(const AvAudioDecoder&) = delete;

  // Decodes one packet into one frame, which stays valid until the next call;
  // null when the packet is empty or does not decode.
  const AVFrame* decode(ByteSpan packet);

 private:
  AvAudioDecoder() = default;

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  // Reused while the decoder holds no reference to it, so a packet costs no
  // allocation in the steady state.
  AVBufferRef* buffer_ = nullptr;
};

// Interleaved 32-bit floats of a decoded frame, whatever its sample format. With
// `as_16_bit` every sample is first rounded to 16 bits exactly as a 16-bit
// decoder would give it (clip(lrint(x * 32768))), then scaled back by 1/32768.
// Returns the number of samples written, or 0 when the frame does not fit.
std::size_t frame_to_interleaved_float(const AVFrame& frame, float* out, std::size_t capacity, bool as_16_bit);

// Channel count of a decoded frame.
int frame_channels(const AVFrame& frame);

}  // namespace tidewheel::codec
