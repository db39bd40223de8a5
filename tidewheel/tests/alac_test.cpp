/*
 * Builds ALAC frames bit by bit and checks what the decoder reports and writes for them, then
 * compares its output sample by sample with libavcodec on files encoded by ffmpeg. A FrameLayout
 * describes one frame, build_frame writes it out through Bits, and decoder_for supplies a decoder
 * with a cookie of the wanted depth and channel count. s16_at and s24_at turn the little-endian
 * output back into signed samples. A decoder needs a complete cookie through set_info before
 * decode_frame yields anything, and no decoder is shared between tests.
 */
#include "codec/alac.hpp"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "codec/av_decoder.hpp"
#include "support/media.hpp"
#include "support/tools.hpp"

namespace tidewheel::codec {
namespace {

using namespace tw_test;

// ---- frames built bit by bit ------------------------------------------------

class Bits {
 public:
  // Appends the low n bits of value, highest bit first. A zero byte is added when used_ reaches a
  // multiple of 8, so the unused tail of the last byte stays 0: put(1, 3) then put(0, 4) leaves
  // the single byte 0x20.
  Bits& put(std::uint64_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (used_ % 8));
      ++used_;
    }
    return *this;
  }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t used_ = 0;
};

// In a stereo frame b needs as many entries as a, and with shifted_bytes set the low vectors need
// as many too, since build_frame indexes them by a's length. Without count the decoder takes the
// frame length from its cookie.
struct FrameLayout {
  unsigned element = 1;  // 0 mono, 1 stereo
  unsigned depth = 16;
  bool escape = false;
  std::optional<std::uint32_t> count;  // the frame's own sample count
  unsigned shifted_bytes = 0;
  unsigned mix_shift = 0;
  unsigned mix_weight = 0;
  std::vector<std::int32_t> a, b;            // per channel
  std::vector<std::uint32_t> low_a, low_b;   // shifted-out low bytes
  unsigned coef_count = 0;                   // only for frames the decoder must refuse
};

// Compressed frames code every residual as an entropy escape (nine 1 bits and
// the raw folded value), which is valid whatever the history holds, with no
// predictor: the decoder's output is the residual itself.
Bytes build_frame(const FrameLayout& s) {
  Bits w;
  // These fields fill 23 bits, which puts the count flag at bit 19, shifted_bytes at bits 20 and
  // 21 and the escape flag at bit 22. In the third byte these are the masks 0x10, 0x0C and 0x02,
  // which tests below use directly.
  w.put(s.element, 3).put(0, 4).put(0, 12).put(s.count ? 1 : 0, 1).put(s.shifted_bytes, 2).put(s.escape ? 1 : 0, 1);
  if (s.count) w.put(*s.count, 32);
  const bool stereo = s.element == 1;
  const std::size_t n = s.a.size();
  if (s.escape) {
    for (std::size_t i = 0; i < n; ++i) {
      for (int ch = 0; ch < (stereo ? 2 : 1); ++ch) {
        const auto v = static_cast<std::uint32_t>(ch == 0 ? s.a[i] : s.b[i]);
        if (s.depth <= 16) {
          w.put(v & ((1u << s.depth) - 1), s.depth);
        } else {
          // Wider samples go out as their upper 16 bits followed by the rest: at depth 24,
          // 0x123456 becomes 0x1234 and 0x56, and -2 becomes 0xFFFF and 0xFE.
          w.put((v >> (s.depth - 16)) & 0xFFFF, 16).put(v & ((1u << (s.depth - 16)) - 1), s.depth - 16);
        }
      }
    }
    return w.bytes();
  }
  // A predictor header is 16 bits, its last 5 holding the coefficient count, followed by 16 bits
  // for each coefficient.
  auto predictor = [&](Bits& bits) {
    bits.put(0, 4).put(0, 4).put(0, 3).put(s.coef_count, 5);
    for (unsigned i = 0; i < s.coef_count; ++i) bits.put(0, 16);
  };
  if (stereo) {
    w.put(s.mix_shift, 8).put(s.mix_weight, 8);
    predictor(w);
    predictor(w);
  } else {
    w.put(0, 16);
    predictor(w);
  }
  // Stereo residuals get one extra bit: 16-bit stereo gives 17, 24-bit stereo with one shifted
  // byte 24 - 8 + 1 = 17, and 32-bit stereo 33, which needs put's 64-bit value. The subtraction is
  // unsigned, so 8 * shifted_bytes must not exceed the depth.
  const unsigned z = s.depth - 8 * s.shifted_bytes + (stereo ? 1 : 0);
  if (s.shifted_bytes) {
    for (std::size_t i = 0; i < n; ++i) {
      w.put(s.low_a[i], 8 * s.shifted_bytes);
      if (stereo) w.put(s.low_b[i], 8 * s.shifted_bytes);
    }
  }
  auto residuals = [&](const std::vector<std::int32_t>& values) {
    for (std::int32_t v : values) {
      // Folds the sign into the lowest bit: 0, -1, 1, -2 become 0, 1, 2, 3. Negating in 64 bits
      // keeps the smallest 32-bit value from overflowing.
      const std::uint64_t x = v >= 0 ? 2ull * static_cast<std::uint64_t>(v) : 2ull * static_cast<std::uint64_t>(-static_cast<std::int64_t>(v)) - 1;
      w.put(0x1FF, 9).put(x, z);
    }
  };
  // The residuals of one whole channel come before those of the other, while escape frames
  // interleave the channels sample by sample.
  residuals(s.a);
  if (stereo) residuals(s.b);
  return w.bytes();
}

// Cookies for the hand-built frames: mb 200 keeps the history above the zero-run
// threshold, rice modifier 0 keeps it there.
AlacDecoder decoder_for(int channels, int depth, std::uint32_t frames = 352) {
  AlacCookieFields f;
  f.frames_per_packet = frames;
  f.bit_depth = static_cast<std::uint8_t>(depth);
  f.channels = static_cast<std::uint8_t>(channels);
  f.mb = 200;
  AlacDecoder d(channels, depth);
  const auto cookie = build_alac_cookie(f);
  d.set_info(cookie.data(), cookie.size());
  return d;
}

std::vector<std::int32_t> ramp(std::size_t n, std::int32_t start, std::int32_t step) {
  std::vector<std::int32_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<std::int32_t>(i) * step;
  return v;
}

// index counts samples across channels, so in stereo frame i, channel ch is at 2 * i + ch. The
// 16-bit cast restores the sign: bytes FF FF read as 65535 and become -1.
std::int32_t s16_at(const Bytes& out, std::size_t index) {
  return static_cast<std::int16_t>(out[2 * index] | (out[2 * index + 1] << 8));
}
std::int32_t s24_at(const Bytes& out, std::size_t index) {
  const std::uint32_t raw = out[3 * index] | (out[3 * index + 1] << 8) | (std::uint32_t{out[3 * index + 2]} << 16);
  // Moves bit 23 into the sign position and shifts back arithmetically, so 0xFFFFFE becomes
  // 0xFFFFFE00 and then -2.
  return static_cast<std::int32_t>(raw << 8) >> 8;
}

TEST(AlacDecoder, NoCookieOrShortCookieDecodesNothing) {
  AlacDecoder d(2, 16);
  FrameLayout s;
  s.escape = true;
  s.a = ramp(352, 0, 1);
  s.b = ramp(352, 0, -1);
  const Bytes frame = build_frame(s);
  Bytes out(352 * 4);
  EXPECT_EQ(d.decode_frame(frame, out.data(), out.size()), 0u);
  const auto cookie = stream_alac_cookie(352, 16, 2, 44100);
  // One byte short of the 48 is refused whole; the same decoder then accepts the full cookie, so a
  // failed set_info does not spoil it.
  d.set_info(cookie.data(), 47);
  EXPECT_EQ(d.decode_frame(frame, out.data(), out.size()), 0u);
  EXPECT_FALSE(d.decode_frame_f32(frame).has_value());
  d.set_info(cookie.data(), 48);
  EXPECT_EQ(d.decode_frame(frame, out.data(), out.size()), 352u * 4);
}

TEST(AlacDecoder, CookieFieldsAtTheirOffsets) {
  AlacCookieFields f;
  // No two fields share a value, so a swapped field or a wrong byte order shows up. In the
  // expected text the first 48 digits are 24 zero bytes, then 24 bytes of big-endian fields
  // follow, with 44100 as 0000ac44.
  f.frames_per_packet = 0x01020304;
  f.compatible_version = 5;
  f.bit_depth = 24;
  f.pb = 40;
  f.mb = 10;
  f.kb = 14;
  f.channels = 2;
  f.max_run = 0x0102;
  f.max_frame_bytes = 7;
  f.avg_bit_rate = 8;
  f.sample_rate = 44100;
  const auto c = build_alac_cookie(f);
  EXPECT_EQ(to_hex(c), std::string(48, '0') + "01020304" + "05" + "18" + "28" + "0a" + "0e" + "02" + "0102" +
                           "00000007" + "00000008" + "0000ac44");
  // The streams' own cookie: version 0, pb 40, mb 10, kb 14, run 255, zeros.
  EXPECT_EQ(to_hex(stream_alac_cookie(352, 16, 2, 44100)),
            std::string(48, '0') + "00000160" "00" "10" "28" "0a" "0e" "02" "00ff" "00000000" "00000000" "0000ac44");
}

// The edge cases of the frame decoder, one row each.
struct EdgeCase {
  const char* name;
  int channels;
  int depth;
  FrameLayout layout;
  std::size_t out_bytes;        // caller's buffer
  std::size_t expect_result;    // bytes reported
  std::vector<std::int32_t> expect;  // interleaved samples (by the stream's depth); empty: not checked
  bool untouched = false;       // output buffer must stay as it was
};

FrameLayout escape_layout(unsigned element, unsigned depth, std::vector<std::int32_t> a, std::vector<std::int32_t> b = {}) {
  FrameLayout s;
  s.element = element;
  s.depth = depth;
  s.escape = true;
  s.a = std::move(a);
  s.b = std::move(b);
  // 352 is the packet length decoder_for puts in the cookie by default, so just the other lengths
  // need a count in the frame. The size is read from s.a because a has been moved from.
  if (s.a.size() != 352) s.count = static_cast<std::uint32_t>(s.a.size());
  return s;
}

FrameLayout compressed_layout(unsigned element, unsigned depth, std::vector<std::int32_t> a, std::vector<std::int32_t> b = {}) {
  FrameLayout s = escape_layout(element, depth, std::move(a), std::move(b));
  s.escape = false;
  return s;
}

std::vector<EdgeCase> edge_cases() {
  std::vector<EdgeCase> cases;
  {  // element types 2..7 produce nothing and report a whole packet
    for (unsigned type = 2; type <= 7; ++type) {
      EdgeCase c{"other element type", 2, 16, escape_layout(1, 16, ramp(352, 0, 1), ramp(352, 0, 1)), 352 * 4, 352 * 4, {}, true};
      c.layout.element = type;
      cases.push_back(c);
    }
  }
  {
    EdgeCase c{"own count 100", 2, 16, escape_layout(1, 16, ramp(100, -50, 1), ramp(100, 50, -1)), 352 * 4, 100 * 4, {}};
    for (int i = 0; i < 100; ++i) {
      c.expect.push_back(-50 + i);
      c.expect.push_back(50 - i);
    }
    cases.push_back(c);
  }
  // The buffer has room for 400 frames, so the refusal must come from the count being one above
  // the cookie's 352 and not from a lack of space.
  cases.push_back({"own count 353", 2, 16, escape_layout(1, 16, ramp(353, 0, 1), ramp(353, 0, 1)), 400 * 4, 0, {}});
  {
    EdgeCase c{"own count 0", 2, 16, escape_layout(1, 16, {}, {}), 352 * 4, 0, {}};
    c.layout.count = 0;
    cases.push_back(c);
  }
  {
    EdgeCase c{"escape 16-bit extremes", 2, 16,
               escape_layout(1, 16, {-32768, 32767, 0, -1}, {1, -2, 12345, -12345}), 352 * 4, 4 * 4,
               {-32768, 1, 32767, -2, 0, 12345, -1, -12345}};
    cases.push_back(c);
  }
  {
    EdgeCase c{"escape 24-bit from 16 + 8 bits", 2, 24,
               escape_layout(1, 24, {-8388608, 8388607, 0x123456, -2}, {-1, 0x7F0001, -0x123456, 256}), 352 * 6, 4 * 6,
               {-8388608, -1, 8388607, 0x7F0001, 0x123456, -0x123456, -2, 256}};
    cases.push_back(c);
  }
  {
    EdgeCase c{"escape 24-bit ignores shifted bytes", 2, 24, escape_layout(1, 24, {-3, 1000000}, {77, -1000000}),
               352 * 6, 2 * 6, {-3, 77, 1000000, -1000000}};
    // Escape frames carry no low bytes even when the header announces two; a decoder that skipped
    // them would read these samples from the wrong bit position.
    c.layout.shifted_bytes = 2;
    cases.push_back(c);
  }
  cases.push_back({"stereo weight 0", 2, 16, compressed_layout(1, 16, {100, -200, 300}, {-7, 8, -9}), 352 * 4, 3 * 4,
                   {100, -7, -200, 8, 300, -9}});
  {
    // right = A - ((B * w) >> s), left = right + B
    EdgeCase c{"stereo unmix", 2, 16, compressed_layout(1, 16, {1000, -1000}, {64, -64}), 352 * 4, 2 * 4, {}};
    c.layout.mix_shift = 2;
    c.layout.mix_weight = 3;
    // With weight 3 and shift 2, B = 64 gives 192 >> 2 = 48, so right is 1000 - 48 = 952 and left
    // 952 + 64 = 1016. The second sample mirrors it with -952 and -1016.
    const int r0 = 1000 - ((64 * 3) >> 2), r1 = -1000 - ((-64 * 3) >> 2);
    c.expect = {r0 + 64, r0, r1 - 64, r1};
    cases.push_back(c);
  }
  {
    EdgeCase c{"24-bit shifted bytes", 2, 24, compressed_layout(1, 24, {0x1234, -1}, {-0x1234, 5}), 352 * 6, 2 * 6,
               {0x1234AB, -0x1234 * 256 | 0x01, -1 * 256 | 0xCD, 5 * 256 | 0xFF}};
    // Each output is the coded value times 256 with its low byte filled in: 0x1234 and 0xAB give
    // 0x1234AB, and -1 with 0xCD gives -256 | 0xCD = -51.
    c.layout.shifted_bytes = 1;
    c.layout.low_a = {0xAB, 0xCD};
    c.layout.low_b = {0x01, 0xFF};
    cases.push_back(c);
  }
  {
    // A mono element fills the first channel of each frame and nothing else.
    EdgeCase c{"mono in stereo stream", 2, 16, compressed_layout(0, 16, {11, -22, 33}), 352 * 4, 3 * 4,
               {11, 0x7777, -22, 0x7777, 33, 0x7777}};
    // 0x7777 is the pattern the test writes into 16-bit buffers beforehand, so it shows that the
    // second channel was left alone.
    cases.push_back(c);
  }
  cases.push_back({"mono stream", 1, 24, compressed_layout(0, 24, {-8388608, 8388607}), 352 * 3, 2 * 3, {-8388608, 8388607}});
  // Frames the decoder must refuse without touching memory it does not own.
  cases.push_back({"stereo element in a mono stream", 1, 16, escape_layout(1, 16, ramp(352, 0, 1), ramp(352, 0, 1)),
                   352 * 2, 0, {}});
  cases.push_back({"24-bit into a 16-bit sized buffer", 2, 24, escape_layout(1, 24, ramp(352, 0, 1), ramp(352, 0, 1)),
                   352 * 4, 0, {}});
  cases.push_back({"buffer one byte short", 2, 16, escape_layout(1, 16, ramp(10, 0, 1), ramp(10, 0, 1)), 10 * 4 - 1, 0, {}});
  {
    EdgeCase c{"shifted bytes wider than the sample", 2, 16, compressed_layout(1, 16, {1, 2}, {3, 4}), 352 * 4, 0, {}};
    c.layout.shifted_bytes = 3;
    c.layout.low_a = c.layout.low_b = {0, 0};
    c.layout.depth = 16;
    cases.push_back(c);
  }
  {
    EdgeCase c{"predictor longer than the frame", 2, 16, compressed_layout(1, 16, ramp(5, 0, 1), ramp(5, 0, 1)), 352 * 4, 0, {}};
    c.layout.coef_count = 5;
    cases.push_back(c);
  }
  return cases;
}

TEST(AlacDecoder, EdgeCases) {
  for (const auto& c : edge_cases()) {
    SCOPED_TRACE(c.name);
    AlacDecoder d = decoder_for(c.channels, c.depth);
    Bytes frame;
    if (c.layout.shifted_bytes == 3) {
      // Depth 16 with three shifted bytes cannot be built with a valid width; the
      // header alone is enough for the decoder to refuse it.
      FrameLayout header = c.layout;
      // With 3 left in place build_frame would compute the width as 16 - 24 + 1 in unsigned
      // arithmetic and wrap around.
      header.shifted_bytes = 0;
      frame = build_frame(header);
      frame[2] |= 0x0C;  // ub = 3 (bits 20 and 21 of the header)
    } else {
      frame = build_frame(c.layout);
    }
    const bool wide = c.depth == 24;
    Bytes out(c.out_bytes, 0);
    if (!wide) {
      for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        out[i] = 0x77;
        out[i + 1] = 0x77;
      }
    } else {
      std::fill(out.begin(), out.end(), 0x5A);
    }
    const Bytes before = out;
    const std::size_t n = d.decode_frame(frame, out.data(), out.size());
    EXPECT_EQ(n, c.expect_result);
    // A result of 0 must leave the whole buffer as it was, even in rows that do not set untouched.
    if (c.untouched || n == 0) EXPECT_EQ(out, before);
    for (std::size_t i = 0; i < c.expect.size(); ++i) {
      EXPECT_EQ(wide ? s24_at(out, i) : s16_at(out, i), c.expect[i]) << "sample " << i;
    }
  }
}

TEST(AlacDecoder, SenderSizesOutsideTheirBoundsLeaveTheDecoderUnconfigured) {
  struct Row {
    std::uint32_t frames;
    int depth;
    bool configured;
  };
  // Both limits are inclusive: kMaxFramesPerPacket and depth 32 are accepted, one more is not, and
  // 0 is refused for either.
  for (const Row& r : {Row{AlacDecoder::kMaxFramesPerPacket, 16, true}, Row{AlacDecoder::kMaxFramesPerPacket + 1, 16, false},
                       Row{0xFFFFFFFFu, 16, false}, Row{0, 16, false}, Row{352, 0, false}, Row{352, 33, false},
                       Row{352, 32, true}}) {
    AlacCookieFields f;
    f.frames_per_packet = r.frames;
    f.bit_depth = static_cast<std::uint8_t>(r.depth);
    const auto cookie = build_alac_cookie(f);
    AlacDecoder d(2, 16);
    d.set_info(cookie.data(), cookie.size());
    EXPECT_EQ(d.configured(), r.configured) << r.frames << " frames, " << r.depth << " bits";
  }
  for (int channels : {0, 9, -1}) EXPECT_FALSE(decoder_for(channels, 16).configured());
  // A 32-bit stream decodes (33-bit wide residuals) but writes nothing.
  AlacDecoder d = decoder_for(2, 32);
  FrameLayout s = compressed_layout(1, 32, {1, -1}, {-5, 5});
  const Bytes frame = build_frame(s);
  Bytes out(352 * 8, 0x11);
  EXPECT_EQ(d.decode_frame(frame, out.data(), out.size()), 2u * 8);
  EXPECT_EQ(out, Bytes(352 * 8, 0x11));
}

TEST(AlacDecoder, FloatOutputScales) {
  AlacDecoder d16 = decoder_for(2, 16);
  const auto f16 = d16.decode_frame_f32(build_frame(escape_layout(1, 16, {-32768, 16384}, {32767, 0})));
  ASSERT_TRUE(f16.has_value());
  // Samples are divided by 2^(depth - 1), and with up to 24 significant bits the quotients are
  // exact in a float, so equality needs no tolerance.
  EXPECT_EQ(*f16, (std::vector<float>{-1.0f, 32767.0f / 32768.0f, 0.5f, 0.0f}));
  AlacDecoder d24 = decoder_for(2, 24);
  const auto f24 = d24.decode_frame_f32(build_frame(escape_layout(1, 24, {-8388608, 4194304}, {8388607, -1})));
  ASSERT_TRUE(f24.has_value());
  EXPECT_EQ(*f24, (std::vector<float>{-1.0f, 8388607.0f / 8388608.0f, 0.5f, -1.0f / 8388608.0f}));
  AlacDecoder d20 = decoder_for(2, 20);
  EXPECT_FALSE(d20.decode_frame_f32(build_frame(escape_layout(1, 20, {1}, {1}))).has_value());
}

TEST(AlacDecoder, FormatDebugForm) {
  EXPECT_EQ(debug_string(AlacFormat{44100, 16, 2}), "AlacFormat { sample_rate: 44100, bit_depth: 16, channels: 2 }");
}

TEST(AlacDecoder, ArbitraryBytesNeverFault) {
  // Whatever arrives, the decoder stays inside its buffers (the sanitizer build
  // checks that) and stays usable.
  std::mt19937 rng(7);
  for (int depth : {16, 24}) {
    AlacCookieFields f;
    f.frames_per_packet = 352;
    f.bit_depth = static_cast<std::uint8_t>(depth);
    const auto cookie = build_alac_cookie(f);
    AlacDecoder d(2, depth);
    d.set_info(cookie.data(), cookie.size());
    Bytes out(352 * 2 * 3);
    for (int i = 0; i < 3000; ++i) {
      Bytes frame(rng() % 600);
      for (auto& b : frame) b = static_cast<std::uint8_t>(rng());
      // Clears the top two bits so the element type is 0 or 1, and forces 1 on odd rounds. Left
      // random, six of the eight types would produce nothing and the sample paths would seldom be
      // reached.
      if (!frame.empty()) frame[0] = static_cast<std::uint8_t>((frame[0] & 0x3F) | ((i % 2) << 5));
      const std::size_t n = d.decode_frame(frame, out.data(), out.size());
      EXPECT_LE(n, out.size());
    }
    // The decoder that took 3000 random frames must still decode a sound one: 2 frames of 2
    // channels give 8 bytes at depth 16 and 12 at depth 24.
    const FrameLayout s = escape_layout(1, static_cast<unsigned>(depth), {1, 2}, {3, 4});
    EXPECT_EQ(d.decode_frame(build_frame(s), out.data(), out.size()), 2u * 2 * (depth / 8));
  }
}

// ---- against libavcodec's decoder on files encoded by Debian's ffmpeg ---------

struct Fixture {
  const char* name;
  int channels;
  int depth;
  std::string expression;  // aevalsrc channel expressions
};

// A sine with a burst of full-scale noise (which the encoder cannot compress, so
// it writes escape frames) and a length that leaves a short last frame.
std::vector<Fixture> fixtures() {
  // The noise runs from sample 11025 to 17640, so the fourth 4096-sample packet, 12288 to 16383,
  // is noise throughout in this channel. Commas are escaped because a bare comma separates filters
  // in ffmpeg's graph syntax.
  const std::string left = "if(between(t\\,0.25\\,0.4)\\,2*random(0)-1\\,0.6*sin(2*PI*440*t)+0.05*sin(2*PI*5000*t))";
  const std::string right =
      "if(between(t\\,0.3\\,0.4)\\,2*random(1)-1\\,0.5*sin(2*PI*440*t+0.4)+0.2*sin(2*PI*1250*t)+0.001*random(1))";
  return {
      {"16-bit stereo", 2, 16, left + "|" + right},
      {"24-bit stereo", 2, 24, left + "|" + right},
      {"16-bit mono", 1, 16, left},
      {"24-bit mono", 1, 24, left},
  };
}

std::vector<std::int32_t> reference_samples(const AVFrame& frame, int depth) {
  std::vector<std::int32_t> out;
  const int channels = frame_channels(frame);
  for (int i = 0; i < frame.nb_samples; ++i) {
    for (int ch = 0; ch < channels; ++ch) {
      if (frame.format == AV_SAMPLE_FMT_S16P) {
        out.push_back(reinterpret_cast<const std::int16_t*>(frame.extended_data[ch])[i]);
      } else {
        // 24-bit samples come in the upper bits of 32.
        out.push_back(reinterpret_cast<const std::int32_t*>(frame.extended_data[ch])[i] >> (32 - depth));
      }
    }
  }
  return out;
}

TEST(AlacDecoder, BitExactAgainstLibavcodecOnFfmpegEncodedFiles) {
  TempDir dir;
  for (const auto& fx : fixtures()) {
    SCOPED_TRACE(fx.name);
    const auto file = dir.path() / "fixture.caf";
    const std::string format = fx.depth == 16 ? "-sample_fmt s16p" : "-sample_fmt s32p -bits_per_raw_sample 24";
    // 0.75 s at 44100 Hz is 33075 samples: eight packets of 4096 and a last one of 307.
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"aevalsrc=exprs='" + fx.expression + "':s=44100:d=0.75\" -c:a alac " + format +
                       " '" + file.string() + "'"));
    const auto encoded = read_packets(file);
    ASSERT_TRUE(encoded.has_value());
    ASSERT_EQ(encoded->extradata.size(), 36u);
    ASSERT_GE(encoded->packets.size(), 8u);

    // The file must exercise what it is here for.
    bool saw_escape = false;
    // 0x02 is the escape flag and, below, 0x10 the count flag in the third header byte, as
    // build_frame lays them out.
    for (const auto& p : encoded->packets) saw_escape |= p.size() > 2 && (p[2] & 0x02) != 0;
    EXPECT_TRUE(saw_escape);
    EXPECT_NE(encoded->packets.back()[2] & 0x10, 0) << "last frame carries its own sample count";

    auto reference = AvAudioDecoder::open(AV_CODEC_ID_ALAC, encoded->extradata, 44100, fx.channels);
    ASSERT_NE(reference, nullptr);
    Bytes cookie(24, 0);
    // libavcodec's extradata is a 12-byte atom header followed by the 24 cookie bytes; the 24
    // zeros in front bring it to the 48 bytes set_info expects.
    cookie.insert(cookie.end(), encoded->extradata.begin() + 12, encoded->extradata.end());
    AlacDecoder ours(fx.channels, fx.depth);
    ours.set_info(cookie.data(), cookie.size());
    ASSERT_TRUE(ours.configured());
    ASSERT_EQ(ours.frames_per_packet(), 4096u);

    // Sized for a full packet and reused; after a short packet the bytes beyond n are left from
    // the one before, so the comparison stops at expected.size().
    Bytes out(4096 * static_cast<std::size_t>(ours.bytes_per_frame()));
    std::size_t total = 0;
    for (std::size_t p = 0; p < encoded->packets.size(); ++p) {
      const AVFrame* frame = reference->decode(encoded->packets[p]);
      ASSERT_NE(frame, nullptr);
      const auto expected = reference_samples(*frame, fx.depth);
      const std::size_t n = ours.decode_frame(encoded->packets[p], out.data(), out.size());
      ASSERT_EQ(n, expected.size() * static_cast<std::size_t>(fx.depth / 8)) << "packet " << p;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::int32_t got = fx.depth == 16 ? s16_at(out, i) : s24_at(out, i);
        ASSERT_EQ(got, expected[i]) << "packet " << p << " sample " << i;
      }
      total += expected.size();
    }
    EXPECT_EQ(total, static_cast<std::size_t>(0.75 * 44100) * static_cast<std::size_t>(fx.channels));
  }
}

}  // namespace
}  // namespace tidewheel::codec
