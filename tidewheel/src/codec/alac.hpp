// Apple Lossless frames, one RTP payload per frame, decoded into interleaved PCM.
// Supported: mono and stereo elements, compressed and escape frames, 16- and
// 24-bit output. Every size that comes from a sender (frames per packet, bit
// depth, channels, a frame's own sample count) is bounded before it is used, so
// no frame can make the decoder read or write outside its buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tidewheel/bytes.hpp"

namespace tidewheel::codec {

// Bits of a frame, most significant first. Bytes past the end read as zero, so
// reading never fails; a malformed frame yields wrong samples, not a fault.
class BitReader {
 public:
  explicit BitReader(ByteSpan data) noexcept : data_(data) {}

  // The next n bits (n at most 32).
  std::uint32_t readbits(unsigned n) noexcept;
  // The next n bits (n at most 64), for escape values wider than 32 bits.
  std::uint64_t readbits64(unsigned n) noexcept;
  // The next 32 bits without consuming them.
  std::uint32_t peek32() const noexcept;
  void skip(unsigned n) noexcept { position_ += n; }
  void unread_bit() noexcept {
    if (position_ > 0) --position_;
  }
  std::size_t bit_position() const noexcept { return position_; }

 private:
  std::uint64_t window() const noexcept;

  ByteSpan data_;
  std::size_t position_ = 0;  // in bits
};

struct AlacFormat {
  std::uint32_t sample_rate = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t channels = 0;

  friend bool operator==(const AlacFormat&, const AlacFormat&) = default;
};

// "AlacFormat { sample_rate: 44100, bit_depth: 16, channels: 2 }"
std::string debug_string(const AlacFormat& format);

inline constexpr std::size_t kAlacCookieSize = 48;
using AlacCookie = std::array<std::uint8_t, kAlacCookieSize>;

// The fields of the 48-byte magic cookie after its 24-byte preamble.
struct AlacCookieFields {
  std::uint32_t frames_per_packet = 352;
  std::uint8_t compatible_version = 0;
  std::uint8_t bit_depth = 16;
  std::uint8_t pb = 40;
  std::uint8_t mb = 10;
  std::uint8_t kb = 14;
  std::uint8_t channels = 2;
  std::uint16_t max_run = 255;
  std::uint32_t max_frame_bytes = 0;
  std::uint32_t avg_bit_rate = 0;
  std::uint32_t sample_rate = 44100;
};

AlacCookie build_alac_cookie(const AlacCookieFields& fields);

// The cookie the AirPlay 2 streams use: their frame length, depth, channels and
// rate with the usual entropy parameters (pb 40, mb 10, kb 14, maximum run 255).
AlacCookie stream_alac_cookie(std::uint32_t frames_per_packet, std::uint8_t bit_depth, std::uint8_t channels,
                              std::uint32_t sample_rate);

class AlacDecoder {
 public:
  // Cookies naming more frames per packet leave the decoder unconfigured: a
  // sender could otherwise make it allocate without limit.
  static constexpr std::uint32_t kMaxFramesPerPacket = 16384;
  static constexpr int kMaxChannels = 8;

  // Channel counts outside 1..8 and depths outside 1..32 leave it unusable.
  AlacDecoder(int channels, int bit_depth);

  // Reads the cookie (ignored below 48 bytes) and sizes the work buffers.
  void set_info(const std::uint8_t* cookie, std::size_t length);

  // Decodes one frame into `out` (size in bytes); returns the bytes written, 0
  // when nothing was decoded. 16-bit output is little-endian signed 16-bit,
  // 24-bit output 3-byte little-endian, interleaved by channel.
  std::size_t decode_frame(ByteSpan frame, std::uint8_t* out, std::size_t out_size);

  // The frame as interleaved floats in [-1, 1); none when it was not decoded.
  std::optional<std::vector<float>> decode_frame_f32(ByteSpan frame);
  // The same into `out`, at most its size: the number of samples written, 0 when the
  // frame was not decoded. Nothing is allocated per frame.
  std::size_t decode_frame_f32(ByteSpan frame, std::span<float> out);

  bool configured() const noexcept { return frames_per_packet_ > 0 && bytes_per_frame_ > 0; }
  std::uint32_t frames_per_packet() const noexcept { return frames_per_packet_; }
  int bytes_per_frame() const noexcept { return bytes_per_frame_; }
  int channels() const noexcept { return channels_; }
  int bit_depth() const noexcept { return bit_depth_; }

 private:
  struct Predictor {
    unsigned quant_shift = 0;
    unsigned rice_modifier = 0;
    unsigned coef_count = 0;
    std::array<std::int32_t, 32> coefs{};
  };

  static Predictor read_predictor_header(BitReader& reader);
  // Residuals of one channel into `residuals`, then prediction into `out`.
  bool decode_channel(BitReader& reader, Predictor& predictor, std::uint32_t samples, unsigned sample_size,
                      std::int32_t* residuals, std::int32_t* out) const;
  void entropy_decode(BitReader& reader, std::uint32_t samples, unsigned sample_size, unsigned rice_modifier,
                      std::int32_t* residuals) const;

  int channels_ = 0;
  int bytes_per_frame_ = 0;
  std::uint32_t frames_per_packet_ = 0;
  int bit_depth_ = 0;
  unsigned pb_ = 0;
  unsigned mb_ = 0;
  unsigned kb_ = 0;
  std::vector<std::int32_t> residual_a_, residual_b_, out_a_, out_b_, shifted_a_, shifted_b_;
  // One frame of integer output on the float path.
  std::vector<std::uint8_t> frame_bytes_;
};

}  // namespace tidewheel::codec
