/*
 * Wraps one libavcodec audio decoder that takes a whole packet per call, and turns its frames into
 * interleaved floats. Opening sets up the context once; each decode then copies the caller's bytes
 * into a padded, reference-counted buffer, sends them and receives one frame, which the decoder
 * keeps and reuses on the next call. The conversion picks a reader by the frame's sample format
 * and can round each sample to 16-bit steps on the way out.
 */
#include "codec/av_decoder.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

namespace tidewheel::codec {

std::unique_ptr<AvAudioDecoder> AvAudioDecoder::open(AVCodecID codec_id, ByteSpan extradata, int sample_rate,
                                                     int channels) {
  const AVCodec* codec = avcodec_find_decoder(codec_id);
  if (codec == nullptr || channels < 1 || sample_rate < 1) return nullptr;
  // The object owns the context, packet and frame from here on, so an early return below frees
  // whatever was already allocated through the destructor, whose libav free calls accept null.
  std::unique_ptr<AvAudioDecoder> decoder(new AvAudioDecoder());
  decoder->context_ = avcodec_alloc_context3(codec);
  decoder->packet_ = av_packet_alloc();
  decoder->frame_ = av_frame_alloc();
  if (decoder->context_ == nullptr || decoder->packet_ == nullptr || decoder->frame_ == nullptr) return nullptr;
  AVCodecContext* ctx = decoder->context_;
  ctx->sample_rate = sample_rate;
  av_channel_layout_default(&ctx->ch_layout, channels);
  // With frame threading libavcodec would hold output back by some packets, while decode expects a
  // packet's frame right after sending it.
  ctx->thread_count = 1;
  if (!extradata.empty()) {
    // The context owns this block and avcodec_free_context releases it, so it has to come from
    // libav's allocator. The zeroed padding is needed because libavcodec may read past the end of
    // the configuration.
    ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (ctx->extradata == nullptr) return nullptr;
    std::memcpy(ctx->extradata, extradata.data(), extradata.size());
    ctx->extradata_size = static_cast<int>(extradata.size());
  }
  if (avcodec_open2(ctx, codec, nullptr) < 0) return nullptr;
  return decoder;
}

AvAudioDecoder::~AvAudioDecoder() {
  av_buffer_unref(&buffer_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

const AVFrame* AvAudioDecoder::decode(ByteSpan data) {
  // An empty packet would tell libavcodec to drain; it is never a frame here.
  if (data.empty() || data.size() > static_cast<std::size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return nullptr;
  const std::size_t needed = data.size() + AV_INPUT_BUFFER_PADDING_SIZE;
  // libavcodec may still hold a reference to the last packet's bytes. Writing into a shared buffer
  // would change data under it, so a buffer that is shared or too small is let go and replaced.
  if (buffer_ == nullptr || static_cast<std::size_t>(buffer_->size) < needed || !av_buffer_is_writable(buffer_)) {
    av_buffer_unref(&buffer_);
    // The 4096-byte floor lets packets of differing small sizes share one buffer instead of
    // reallocating at each slightly larger one.
    buffer_ = av_buffer_alloc(std::max<std::size_t>(needed, 4096));
    if (buffer_ == nullptr) return nullptr;
  }
  std::memcpy(buffer_->data, data.data(), data.size());
  // A reused buffer can hold the tail of a longer earlier packet here, so the padding is cleared
  // for each packet.
  std::memset(buffer_->data + data.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);

  av_packet_unref(packet_);
  // The packet carries its own reference, which lets libavcodec keep the data without copying it.
  packet_->buf = av_buffer_ref(buffer_);
  if (packet_->buf == nullptr) return nullptr;
  packet_->data = buffer_->data;
  packet_->size = static_cast<int>(data.size());

  av_frame_unref(frame_);
  int sent = avcodec_send_packet(context_, packet_);
  if (sent == AVERROR(EAGAIN)) {
    // A frame left from an earlier packet: drop it and try once more.
    while (avcodec_receive_frame(context_, frame_) == 0) av_frame_unref(frame_);
    sent = avcodec_send_packet(context_, packet_);
  }
  // Dropped whether or not the packet was accepted: a reference kept here would make the writable
  // check of the next call fail and cost an allocation per packet.
  av_packet_unref(packet_);
  if (sent < 0) return nullptr;
  // A packet that is accepted but yields no frame yet also ends here, so the caller sees null just
  // as for a failed one.
  if (avcodec_receive_frame(context_, frame_) < 0) return nullptr;
  return frame_;
}

int frame_channels(const AVFrame& frame) { return frame.ch_layout.nb_channels; }

namespace {

// clip(lrint(x * 32768)) / 32768: the value a 16-bit decoder gives. Clamping
// first keeps the conversion in range; the conversion rounds to nearest even
// like lrint. On x86-64 it is one instruction instead of a library call.
inline float as_16_bit_sample(float v) {
  // An input of 1.0 scales to 32768, is clamped to 32767 and comes back as 32767/32768, while -1.0
  // comes back exactly.
  const float scaled = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
#if defined(__SSE2__)
  const int q = _mm_cvtss_si32(_mm_set_ss(scaled));
#else
  const long q = std::lrint(scaled);
#endif
  // NaN converts to the most negative integer, as lrint gives it.
  return static_cast<float>(std::clamp<long>(q, -32768, 32767)) * (1.0f / 32768.0f);
}

// Walks frames, then channels, and leaves the memory layout to `read(i, ch)`, so packed and planar
// formats share the loop. The size is checked before the first write: 1024 stereo frames need a
// capacity of 2048, and with less nothing is written.
template <typename Read>
std::size_t interleave(const AVFrame& frame, float* out, std::size_t capacity, bool as_16_bit, Read read) {
  const int channels = frame_channels(frame);
  if (channels < 1 || frame.nb_samples < 0) return 0;
  const std::size_t total = static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(channels);
  if (total > capacity) return 0;
  for (int i = 0; i < frame.nb_samples; ++i) {
    for (int ch = 0; ch < channels; ++ch) {
      float v = read(i, ch);
      if (as_16_bit) v = as_16_bit_sample(v);
      out[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] = v;
    }
  }
  return total;
}

}  // namespace

std::size_t frame_to_interleaved_float(const AVFrame& frame, float* out, std::size_t capacity, bool as_16_bit) {
  const int channels = frame_channels(frame);
  const auto format = static_cast<AVSampleFormat>(frame.format);
  switch (format) {
    case AV_SAMPLE_FMT_FLTP: {
      // What the AAC decoder gives: one plane per channel, walked plane by plane.
      if (channels < 1 || frame.nb_samples < 0) return 0;
      const auto frames = static_cast<std::size_t>(frame.nb_samples);
      const auto stride = static_cast<std::size_t>(channels);
      if (frames * stride > capacity) return 0;
      for (std::size_t ch = 0; ch < stride; ++ch) {
        // `extended_data` reaches the planes of all channels, whereas `data` has room for eight
        // pointers only.
        const auto* plane = reinterpret_cast<const float*>(frame.extended_data[ch]);
        float* o = out + ch;
        if (as_16_bit) {
          for (std::size_t i = 0; i < frames; ++i) o[i * stride] = as_16_bit_sample(plane[i]);
        } else {
          for (std::size_t i = 0; i < frames; ++i) o[i * stride] = plane[i];
        }
      }
      return frames * stride;
    }
    case AV_SAMPLE_FMT_FLT:
      return interleave(frame, out, capacity, as_16_bit, [&](int i, int ch) {
        return reinterpret_cast<const float*>(frame.extended_data[0])[i * channels + ch];
      });
    case AV_SAMPLE_FMT_S16P:
      return interleave(frame, out, capacity, as_16_bit, [&](int i, int ch) {
        return reinterpret_cast<const std::int16_t*>(frame.extended_data[ch])[i] * (1.0f / 32768.0f);
      });
    case AV_SAMPLE_FMT_S16:
      return interleave(frame, out, capacity, as_16_bit, [&](int i, int ch) {
        return reinterpret_cast<const std::int16_t*>(frame.extended_data[0])[i * channels + ch] * (1.0f / 32768.0f);
      });
    case AV_SAMPLE_FMT_S32P:
      return interleave(frame, out, capacity, as_16_bit, [&](int i, int ch) {
        // The division is done in double because a float cannot hold all 32-bit integers; only the
        // cast rounds. The largest input, 2147483647, therefore becomes exactly 1.0.
        return static_cast<float>(reinterpret_cast<const std::int32_t*>(frame.extended_data[ch])[i] /
                                  2147483648.0);
      });
    case AV_SAMPLE_FMT_S32:
      return interleave(frame, out, capacity, as_16_bit, [&](int i, int ch) {
        return static_cast<float>(reinterpret_cast<const std::int32_t*>(frame.extended_data[0])[i * channels + ch] /
                                  2147483648.0);
      });
    // A format without a reader gives 0, which the caller cannot tell from a frame that does not
    // fit.
    default:
      return 0;
  }
}

}  // namespace tidewheel::codec
