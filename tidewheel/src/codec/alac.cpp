/*
 * Decodes ALAC packets to little-endian PCM bytes or to floats, and builds the cookie that
 * configures a decoder. set_info takes the packet length, depth and Rice parameters from the
 * cookie and sizes the work buffers that later calls write into. decode_frame reads the header
 * through BitReader, gets each channel from raw samples or from entropy_decode and the adaptive
 * predictor, then undoes the stereo mixing, puts back low bits sent apart and stores the result.
 * decode_frame_f32 runs it on a zeroed byte buffer and scales to floats. The buffers are members
 * reused from frame to frame, so calls on one decoder must not overlap.
 */
#include "codec/alac.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

namespace tidewheel::codec {
namespace {

// Sign extension from the low `bits` bits, in 32-bit two's complement; widths of
// 32 and more leave the value as it is.
inline std::int32_t sign_extend(std::uint32_t value, unsigned bits) noexcept {
  if (bits == 0 || bits >= 32) return static_cast<std::int32_t>(value);
  // The field's top bit is moved to bit 31 and the arithmetic shift back copies it down: 0xFFFF at
  // 16 bits becomes -1.
  const unsigned shift = 32 - bits;
  return static_cast<std::int32_t>(value << shift) >> shift;
}

inline std::uint64_t low_mask64(unsigned bits) noexcept {
  // Shifting a 64-bit value by 64 is undefined, so full width is a case of its own. Three bits
  // give 7.
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

inline std::uint32_t low_mask32(unsigned bits) noexcept { return static_cast<std::uint32_t>(low_mask64(bits)); }

// This and the next two helpers compute in unsigned arithmetic, which wraps modulo 2^32, because
// signed overflow would be undefined and stream data can cause it.
inline std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_sub(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_mul(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Arithmetic shift right by s modulo 32.
inline std::int32_t shr(std::int32_t v, unsigned s) noexcept { return v >> (s & 31); }
inline std::int32_t shl(std::int32_t v, unsigned s) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << (s & 31));
}
inline int sign_of(std::int32_t v) noexcept { return (v > 0) - (v < 0); }

inline void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
inline std::uint32_t get_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// ---- BitReader ---------------------------------------------------------------

std::uint64_t BitReader::window() const noexcept {
  // 64 bits starting at the current byte; zeros past the end.
  const std::size_t byte = position_ >> 3;
  std::uint64_t w = 0;
  // With eight bytes left, one load and a byte swap on little-endian hosts give the big-endian
  // window; nearer the end the loop below goes byte by byte and never reads outside the data.
  if (byte + 8 <= data_.size()) {
    std::memcpy(&w, data_.data() + byte, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }
  for (std::size_t i = 0; i < 8; ++i) {
    w <<= 8;
    if (byte + i < data_.size()) w |= data_[byte + i];
  }
  return w;
}

std::uint32_t BitReader::peek32() const noexcept {
  // At most 7 bits are skipped in the first byte, so 57 bits remain in the window.
  return static_cast<std::uint32_t>((window() << (position_ & 7)) >> 32);
}

std::uint32_t BitReader::readbits(unsigned n) noexcept {
  // Returned early because the shift below would be by 32, which is undefined for a 32-bit value.
  if (n == 0) return 0;
  if (n > 32) n = 32;
  const std::uint32_t value = peek32() >> (32 - n);
  // The position moves on even past the end, where the window supplies zeros. A truncated frame
  // therefore reads as zero bits and raises no error here.
  position_ += n;
  return value;
}

std::uint64_t BitReader::readbits64(unsigned n) noexcept {
  if (n <= 32) return readbits(n);
  if (n > 64) n = 64;
  // The upper 32 bits come first, then the rest: for 33 bits, the first 32 are shifted up by one
  // and the last bit fills the gap. A 32-bit channel pair without shifted bytes needs that width.
  const std::uint64_t high = readbits(32);
  return (high << (n - 32)) | readbits(n - 32);
}

// ---- cookie and format -------------------------------------------------------

std::string debug_string(const AlacFormat& format) {
  return fmt::format("AlacFormat {{ sample_rate: {}, bit_depth: {}, channels: {} }}", format.sample_rate,
                     format.bit_depth, format.channels);
}

AlacCookie build_alac_cookie(const AlacCookieFields& f) {
  // Bytes 0 to 23 stay zero. The fields start at offset 24, big-endian, at the same offsets from
  // which set_info reads them.
  AlacCookie c{};
  put_be32(&c[24], f.frames_per_packet);
  c[28] = f.compatible_version;
  c[29] = f.bit_depth;
  c[30] = f.pb;
  c[31] = f.mb;
  c[32] = f.kb;
  c[33] = f.channels;
  c[34] = static_cast<std::uint8_t>(f.max_run >> 8);
  c[35] = static_cast<std::uint8_t>(f.max_run);
  put_be32(&c[36], f.max_frame_bytes);
  put_be32(&c[40], f.avg_bit_rate);
  put_be32(&c[44], f.sample_rate);
  return c;
}

AlacCookie stream_alac_cookie(std::uint32_t frames_per_packet, std::uint8_t bit_depth, std::uint8_t channels,
                              std::uint32_t sample_rate) {
  // Fields not set here, among them the Rice parameters, keep the defaults of AlacCookieFields.
  AlacCookieFields f;
  f.frames_per_packet = frames_per_packet;
  f.bit_depth = bit_depth;
  f.channels = channels;
  f.sample_rate = sample_rate;
  return build_alac_cookie(f);
}

// ---- decoder -----------------------------------------------------------------

AlacDecoder::AlacDecoder(int channels, int bit_depth) {
  if (channels < 1 || channels > kMaxChannels || bit_depth < 1 || bit_depth > 32) return;
  channels_ = channels;
  // Whole bytes per sample times channels, so 24-bit stereo gives 6. This depth sizes the reported
  // result, while the depth in the cookie drives the decoding.
  bytes_per_frame_ = (bit_depth / 8) * channels;
}

void AlacDecoder::set_info(const std::uint8_t* cookie, std::size_t length) {
  // A missing or short cookie returns before anything is touched, so an earlier configuration
  // stays in force.
  if (cookie == nullptr || length < kAlacCookieSize) return;
  const std::uint32_t frames = get_be32(cookie + 24);
  const int depth = cookie[29];
  // Out-of-range values leave the decoder unconfigured rather than half-set.
  frames_per_packet_ = 0;
  bit_depth_ = 0;
  for (auto* buffer : {&residual_a_, &residual_b_, &out_a_, &out_b_, &shifted_a_, &shifted_b_}) {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<std::int32_t>().swap(*buffer);
  }
  // The upper limit bounds the six buffers below, each of which holds one value per frame of a
  // packet.
  if (frames == 0 || frames > kMaxFramesPerPacket || depth < 1 || depth > 32) return;
  frames_per_packet_ = frames;
  bit_depth_ = depth;
  pb_ = cookie[30];
  mb_ = cookie[31];
  kb_ = cookie[32];
  for (auto* buffer : {&residual_a_, &residual_b_, &out_a_, &out_b_, &shifted_a_, &shifted_b_}) {
    buffer->assign(frames, 0);
  }
}

AlacDecoder::Predictor AlacDecoder::read_predictor_header(BitReader& reader) {
  Predictor p;
  reader.skip(4);  // prediction mode: only the adaptive predictor is used
  p.quant_shift = reader.readbits(4);
  p.rice_modifier = reader.readbits(3);
  // Five bits allow 0 to 31 coefficients. decode_channel treats 0 and 31 as special modes, but the
  // coefficients are read here in either case to keep the reader in step.
  p.coef_count = reader.readbits(5);
  for (unsigned i = 0; i < p.coef_count; ++i) {
    p.coefs[i] = sign_extend(reader.readbits(16), 16);
  }
  return p;
}

namespace {

// One adaptive-Rice value: a unary prefix of up to nine 1 bits, then either an
// escape of `sample_size` raw bits or k bits of remainder.
inline std::uint32_t entropy_decode_value(BitReader& reader, unsigned sample_size, unsigned k, std::uint32_t mask) {
  const std::uint32_t peek = reader.peek32();
  const unsigned ones = static_cast<unsigned>(std::countl_one(peek));
  // Nine 1 bits mark the escape, and no 0 bit follows them. A shorter prefix ends in a 0, hence
  // the skip of ones + 1 below.
  if (ones >= 9) {
    reader.skip(9);
    return static_cast<std::uint32_t>(reader.readbits64(sample_size) & low_mask64(sample_size));
  }
  reader.skip(ones + 1);
  std::uint32_t x = ones;
  if (k == 1) return x;
  const std::uint32_t e = reader.readbits(k);
  // The prefix counts multiples of 2^k - 1. With k = 3, two 1 bits and a remainder of 5, the value
  // is 2 * 7 + 5 - 1 = 18.
  x *= low_mask32(k) & mask;
  if (e > 1) return x + e - 1;
  // Remainders 0 and 1 both stand for "nothing to add" and take only k - 1 bits, so the last bit
  // read belongs to the next value and is handed back.
  reader.unread_bit();
  return x;
}

inline unsigned floor_log2(std::uint32_t v) noexcept { return 31u - static_cast<unsigned>(std::countl_zero(v)); }

}  // namespace

void AlacDecoder::entropy_decode(BitReader& reader, std::uint32_t samples, unsigned sample_size,
                                 unsigned rice_modifier, std::int32_t* residuals) const {
  // The history is a running measure of recent magnitudes that picks the Rice parameter k: large
  // values raise it, small ones let it decay. It must follow the encoder step for step, or each
  // later value is read at the wrong width.
  std::uint32_t history = mb_;
  const std::uint32_t multiplier = (pb_ * rice_modifier) / 4;
  std::uint32_t sign_modifier = 0;
  const std::uint32_t run_mask = low_mask32(kb_);
  for (std::uint32_t i = 0; i < samples; ++i) {
    // The added 3 keeps the logarithm at 1 or more. A history of 2560 gives 5 + 3 = 8 and so k =
    // 3, before the cap by kb_.
    unsigned k = floor_log2((history >> 9) + 3);
    if (k > kb_) k = kb_;
    const std::uint32_t x = entropy_decode_value(reader, sample_size, k, 0xFFFFFFFFu) + sign_modifier;
    // The sign sits in the lowest bit: 0, 1, 2, 3, 4 unfold to 0, -1, 1, -2, 2.
    const std::uint32_t magnitude = (x + 1) >> 1;
    residuals[i] = (x & 1) ? static_cast<std::int32_t>(0u - magnitude) : static_cast<std::int32_t>(magnitude);
    sign_modifier = 0;
    history = history + x * multiplier - ((history * multiplier) >> 9);
    if (x > 65535) history = 65535;

    // A low history means near silence, where a count of zero residuals follows instead of single
    // values. After the last sample there is none to read.
    if (history < 128 && i + 1 < samples) {
      // With history below 128 the leading zeros number at least 25, so this is at least 1.
      // History 0 gives 32 + 0 - 24 = 8, and 100 gives 25 + 1 - 24 = 2.
      const unsigned zk = static_cast<unsigned>(std::countl_zero(history)) + ((history + 16) >> 6) - 24;
      const std::uint32_t run = entropy_decode_value(reader, 16, zk, run_mask);
      if (run > 0) {
        const std::uint32_t room = samples - (i + 1);
        // The run comes from the stream and is cut to the samples left, so the fill stays inside
        // the buffer. The loop's own increment then steps past the run.
        const std::uint32_t zeros = std::min(run, room);
        std::fill_n(residuals + i + 1, zeros, 0);
        i += zeros;
      }
      // The value after a run cannot be zero, or the run would have been longer. It is sent one
      // lower, and this 1 is added back on the next pass.
      sign_modifier = run <= 65535 ? 1 : 0;
      history = 0;
    }
  }
}

bool AlacDecoder::decode_channel(BitReader& reader, Predictor& predictor, std::uint32_t samples,
                                 unsigned sample_size, std::int32_t* res, std::int32_t* out) const {
  const unsigned c = predictor.coef_count;
  // The warm-up loop below writes out[1] to out[c], so a predictor of 1 to 30 coefficients needs
  // at least c + 1 samples.
  if (c >= 1 && c <= 30 && samples <= c) return false;
  entropy_decode(reader, samples, sample_size, predictor.rice_modifier, res);

  out[0] = res[0];
  if (c == 0) {
    std::copy_n(res, samples, out);
    return true;
  }
  // A count of 31 selects plain delta coding: each sample is the previous one plus its residual,
  // and the coefficients are not used.
  if (c == 31) {
    for (std::uint32_t i = 1; i < samples; ++i) {
      out[i] = sign_extend(static_cast<std::uint32_t>(wrap_add(out[i - 1], res[i])), sample_size);
    }
    return true;
  }
  // The first c samples after out[0] are delta coded as well, because the predictor needs c + 1
  // earlier outputs.
  for (std::uint32_t i = 1; i <= c; ++i) {
    out[i] = sign_extend(static_cast<std::uint32_t>(wrap_add(out[i - 1], res[i])), sample_size);
  }
  const unsigned q = predictor.quant_shift;
  // Half of the divisor 2^q, so the shift rounds to nearest; q = 9 adds 256.
  const std::int64_t round = q > 0 ? (std::int64_t{1} << (q - 1)) : 0;
  std::int32_t* coefs = predictor.coefs.data();
  for (std::uint32_t i = c + 1; i < samples; ++i) {
    // The output just before the c-sample window is the base. The predictor weighs differences
    // from it, and it is added back to the result.
    const std::int32_t o0 = out[i - c - 1];
    const std::int32_t* recent = out + i - 1;  // recent[-j] is out[i - 1 - j]
    std::int64_t sum = 0;
    for (unsigned j = 0; j < c; ++j) {
      sum += std::int64_t{wrap_sub(recent[-static_cast<std::ptrdiff_t>(j)], o0)} * coefs[j];
    }
    const std::int32_t r0 = res[i];
    const auto predicted = static_cast<std::int32_t>(static_cast<std::uint64_t>((sum + round) >> q));
    out[i] = sign_extend(static_cast<std::uint32_t>(wrap_add(wrap_add(o0, r0), predicted)), sample_size);

    std::int32_t r = r0;
    // Adaptation by sign: each coefficient, from the oldest sample's to the newest's, moves by at
    // most 1, and the residual is reduced by that step's share until it reaches zero or changes
    // sign. The encoder makes the same changes, so order and wrapping arithmetic matter to every
    // later sample.
    if (r > 0) {
      for (int p = static_cast<int>(c) - 1; p >= 0 && r > 0; --p) {
        const std::int32_t d = wrap_sub(o0, recent[-p]);
        const int s = sign_of(d);
        coefs[p] -= s;
        r = wrap_sub(r, wrap_mul(shr(wrap_mul(d, s), q), static_cast<std::int32_t>(c) - p));
      }
    } else if (r < 0) {
      for (int p = static_cast<int>(c) - 1; p >= 0 && r < 0; --p) {
        const std::int32_t d = wrap_sub(o0, recent[-p]);
        const int s = -sign_of(d);
        coefs[p] -= s;
        r = wrap_sub(r, wrap_mul(shr(wrap_mul(d, s), q), static_cast<std::int32_t>(c) - p));
      }
    }
  }
  return true;
}

std::size_t AlacDecoder::decode_frame(ByteSpan frame, std::uint8_t* out, std::size_t out_size) {
  if (!configured()) return 0;
  // The top three bits name the element: 0 is a single channel, 1 a pair. An empty frame counts as
  // 0 and then reads as zero bits.
  const unsigned element = frame.empty() ? 0 : frame[0] >> 5;
  // Other elements report a full packet but write nothing, so the caller's buffer must already
  // hold what should be heard.
  if (element > 1) return static_cast<std::size_t>(frames_per_packet_) * static_cast<std::size_t>(bytes_per_frame_);
  const bool stereo = element == 1;
  // A pair element has nowhere to go in a one-channel stream.
  if (stereo && channels_ < 2) return 0;

  BitReader reader(frame);
  // The reader starts at the first bit, so the three element bits are passed over again with the
  // rest of the header.
  reader.skip(3 + 4 + 12);
  const bool has_size = reader.readbits(1) != 0;
  const unsigned shifted_bytes = reader.readbits(2);
  const bool escape = reader.readbits(1) != 0;
  std::uint32_t samples = frames_per_packet_;
  if (has_size) samples = reader.readbits(32);
  // The work buffers hold frames_per_packet_ values, so a larger count from the frame would run
  // past them.
  if (samples == 0 || samples > frames_per_packet_) return 0;
  const std::size_t result = std::size_t{samples} * static_cast<std::size_t>(bytes_per_frame_);

  // What the output stage writes, by the cookie's depth; it must fit both the
  // caller's buffer and the size reported.
  const std::size_t sample_bytes = bit_depth_ == 16 ? 2 : bit_depth_ == 24 ? 3 : 0;
  const std::size_t written = std::size_t{samples} * static_cast<std::size_t>(channels_) * sample_bytes;
  if (result > out_size || written > out_size) return 0;

  const unsigned channel_count = stereo ? 2 : 1;
  int mix_shift = 0;
  int mix_weight = 0;
  if (!escape) {
    unsigned sample_size;
    Predictor pa;
    Predictor pb;
    if (stereo) {
      mix_shift = static_cast<int>(reader.readbits(8));
      mix_weight = static_cast<int>(reader.readbits(8));
      pa = read_predictor_header(reader);
      pb = read_predictor_header(reader);
      // The second channel of a mixed pair is a difference, which needs one bit more: 24-bit audio
      // with one shifted byte gives 24 - 8 + 1 = 17.
      sample_size = static_cast<unsigned>(bit_depth_ - 8 * static_cast<int>(shifted_bytes) + 1);
    } else {
      reader.skip(16);
      pa = read_predictor_header(reader);
      sample_size = static_cast<unsigned>(bit_depth_ - 8 * static_cast<int>(shifted_bytes));
    }
    // Depth and shifted bytes come from the sender; a width outside 1..33 bits
    // cannot be a real frame.
    if (bit_depth_ - 8 * static_cast<int>(shifted_bytes) < 1) return 0;
    if (shifted_bytes != 0) {
      const unsigned shift_bits = 8 * shifted_bytes;
      for (std::uint32_t i = 0; i < samples; ++i) {
        // These low bits precede the entropy-coded data, interleaved by channel, and have to be
        // consumed before decode_channel runs.
        shifted_a_[i] = static_cast<std::int32_t>(reader.readbits(shift_bits));
        if (stereo) shifted_b_[i] = static_cast<std::int32_t>(reader.readbits(shift_bits));
      }
    }
    if (!decode_channel(reader, pa, samples, sample_size, residual_a_.data(), out_a_.data())) return 0;
    // The second channel's residuals begin where the first channel's end, so this order is fixed.
    if (stereo && !decode_channel(reader, pb, samples, sample_size, residual_b_.data(), out_b_.data())) return 0;
  } else {
    const auto depth = static_cast<unsigned>(bit_depth_);
    for (std::uint32_t i = 0; i < samples; ++i) {
      for (unsigned ch = 0; ch < channel_count; ++ch) {
        std::int32_t value;
        if (depth <= 16) {
          value = sign_extend(reader.readbits(depth), depth);
        } else {
          // Samples wider than 16 bits are read in two parts; at depth 24, the upper 16 bits move
          // up by 8 and the lower 8 are added.
          const std::uint32_t high = reader.readbits(16) << (depth - 16);
          value = sign_extend(high + reader.readbits(depth - 16), 24);
        }
        (ch == 0 ? out_a_ : out_b_)[i] = value;
      }
    }
  }

  if (sample_bytes == 0) return result;
  const bool apply_shifted = !escape && shifted_bytes != 0 && bit_depth_ == 24;
  const unsigned shift_bits = 8 * shifted_bytes;
  const std::uint32_t shift_mask = low_mask32(shift_bits);
  const auto stride = static_cast<std::size_t>(channels_);

  auto store = [&](std::size_t index, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    std::uint8_t* p = out + index * sample_bytes;
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    if (sample_bytes == 3) p[2] = static_cast<std::uint8_t>(v >> 16);
  };

  for (std::uint32_t i = 0; i < samples; ++i) {
    std::int32_t left = out_a_[i];
    std::int32_t right = 0;
    if (stereo) {
      const std::int32_t a = out_a_[i];
      const std::int32_t b = out_b_[i];
      if (!escape && mix_weight != 0) {
        // Undoes the mixing, with b as left minus right. For a = 10, b = 4, weight 1 and shift 1,
        // right is 10 - 2 = 8 and left is 8 + 4 = 12.
        right = wrap_sub(a, shr(wrap_mul(b, mix_weight), static_cast<unsigned>(mix_shift)));
        left = wrap_add(right, b);
      } else {
        left = a;
        right = b;
      }
    }
    // The low bits go back after unmixing, because the mixed values were formed without them.
    if (apply_shifted) {
      left = static_cast<std::int32_t>(static_cast<std::uint32_t>(shl(left, shift_bits)) |
                                       (static_cast<std::uint32_t>(shifted_a_[i]) & shift_mask));
      if (stereo) {
        right = static_cast<std::int32_t>(static_cast<std::uint32_t>(shl(right, shift_bits)) |
                                          (static_cast<std::uint32_t>(shifted_b_[i]) & shift_mask));
      }
    }
    // The stride counts the stream's channels, not the element's. A single-channel element in a
    // stereo stream fills slot 0 of each frame and leaves slot 1 alone.
    store(i * stride, left);
    if (stereo) store(i * stride + 1, right);
  }
  return result;
}

std::optional<std::vector<float>> AlacDecoder::decode_frame_f32(ByteSpan frame) {
  // One float per output byte is more room than the samples take; the vector is cut to the count
  // written.
  std::vector<float> samples(std::size_t{frames_per_packet_} * static_cast<std::size_t>(bytes_per_frame_));
  const std::size_t n = decode_frame_f32(frame, samples);
  if (n == 0) return std::nullopt;
  samples.resize(n);
  return samples;
}

std::size_t AlacDecoder::decode_frame_f32(ByteSpan frame, std::span<float> out) {
  if (!configured()) return 0;
  // decode_frame stores samples at these two depths only, so others are turned away first.
  if (bit_depth_ != 16 && bit_depth_ != 24) return 0;
  // Cleared for every frame: what a frame leaves unwritten (the second channel of a mono
  // element, every sample of an unknown element) plays as silence.
  frame_bytes_.assign(std::size_t{frames_per_packet_} * static_cast<std::size_t>(bytes_per_frame_), 0);
  const std::size_t n = decode_frame(frame, frame_bytes_.data(), frame_bytes_.size());
  if (n == 0) return 0;
  const std::uint8_t* bytes = frame_bytes_.data();
  if (bit_depth_ == 16) {
    // Samples that do not fit the caller's span are dropped, and the return value counts floats,
    // not bytes.
    const std::size_t count = std::min(n / 2, out.size());
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      // Scales to -1.0 up to just below 1.0: -32768 becomes -1.0 and 16384 becomes 0.5.
      out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
    }
    return count;
  }
  const std::size_t count = std::min(n / 3, out.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t raw = bytes[3 * i] | (bytes[3 * i + 1] << 8) | (std::uint32_t{bytes[3 * i + 2]} << 16);
    // A float's 24-bit significand holds each 24-bit sample exactly; 0x400000 becomes 0.5 and
    // 0x800000 becomes -1.0.
    out[i] = static_cast<float>(sign_extend(raw, 24)) * (1.0f / 8388608.0f);
  }
  return count;
}

}  // namespace tidewheel::codec
