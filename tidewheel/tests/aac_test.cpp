/*
 * Checks the AAC decoders, the lookup of audio formats and the down-mix against fixed tables,
 * against ffmpeg's own decoding, and against tones of known level. Tests that need real AAC have
 * ffmpeg encode a generated signal into a temporary directory, then strip the ADTS headers,
 * because the decoders are given one bare access unit per call. The surround test goes furthest:
 * it follows each channel's tone through the decoder and on through the down-mix.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "codec/aac.hpp"
#include "codec/av_decoder.hpp"
#include "codec/downmix.hpp"
#include "codec/mirror_aac.hpp"
#include "support/media.hpp"
#include "support/tools.hpp"

namespace tidewheel::codec {
namespace {

using namespace tw_test;

TEST(MirrorAac, ConfigurationBytes) {
  struct Row {
    std::uint32_t rate;
    std::uint8_t channels;
    bool eld;
    std::uint32_t frames;
    const char* config;  // nullptr: refused
  };
  // The refused rows each break one condition: a channel count of 6 or 0, a frame length that does
  // not belong to the mode (1024 goes with LC, 480 and 512 with ELD), or a rate that is not
  // supported. Frame length is part of the ELD configuration: at 44100 Hz stereo, 480 and 512
  // differ in a single bit, f8e85000 against f8e84000.
  const Row rows[] = {
      {44100, 2, false, 1024, "1210"},
      {48000, 2, false, 1024, "1190"},
      {48000, 1, false, 1024, "1188"},
      {8000, 1, false, 1024, "1588"},
      {96000, 2, false, 1024, "1010"},
      {44100, 2, true, 480, "f8e85000"},
      {44100, 2, true, 512, "f8e84000"},
      {48000, 1, true, 480, "f8e63000"},
      {48000, 2, true, 512, "f8e64000"},
      {44100, 6, false, 1024, nullptr},
      {44100, 0, false, 1024, nullptr},
      {44100, 2, false, 480, nullptr},
      {44100, 2, true, 1024, nullptr},
      {44100, 2, true, 352, nullptr},
      {50000, 2, false, 1024, nullptr},
      {0, 2, true, 480, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rate << " Hz, " << int(r.channels) << " ch, " << (r.eld ? "ELD " : "LC ")
                                    << r.frames);
    auto decoder = MirrorAac::create(r.rate, r.channels, r.eld, r.frames);
    if (r.config == nullptr) {
      EXPECT_FALSE(decoder.has_value());
    } else {
      ASSERT_TRUE(decoder.has_value());
      EXPECT_EQ(to_hex(decoder->config()), r.config);
    }
  }
}

// A decoded float frame, the way libavcodec's AAC decoder hands it over.
struct PlanarFrame {
  // The sample count comes from the first channel, so there must be at least one channel and all
  // must be equally long.
  explicit PlanarFrame(const std::vector<std::vector<float>>& channels) : frame(av_frame_alloc()) {
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = static_cast<int>(channels[0].size());
    av_channel_layout_default(&frame->ch_layout, static_cast<int>(channels.size()));
    // Sizes the planes from the format, sample count and channel layout, so those three must be
    // set before this call.
    av_frame_get_buffer(frame, 0);
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
      std::copy(channels[ch].begin(), channels[ch].end(), reinterpret_cast<float*>(frame->extended_data[ch]));
    }
  }
  ~PlanarFrame() { av_frame_free(&frame); }
  // Owned by this struct and freed in its destructor, so the struct must not be copied.
  AVFrame* frame;
};

TEST(MirrorAac, OutputIsWhatA16BitDecoderGives) {
  // Half of one 16-bit step, used to build exact ties. Counted in steps, 1.5 and 2.5 both round to
  // 2, -1.5 to -2, and 0.5 to 0. At the top of the range 1.0 would be step 32768, which does not
  // exist, so it is clipped to 32767.
  const float half_step = 0.5f / 32768.0f;
  PlanarFrame f({{-1.0f, 0.5f, 1.0f, -1.5f, 3 * half_step, half_step, 0.25f + 1e-7f},
                 {16384.0f / 32768.0f, 0.0f, -half_step, 5 * half_step, -3 * half_step, 0.999f, -0.0f}});
  std::vector<float> out(14);
  ASSERT_EQ(frame_to_interleaved_float(*f.frame, out.data(), out.size(), true), 14u);
  // Rounding is to the nearest step, ties to even; the range is clipped.
  const std::vector<float> expect = {-1.0f, 0.5f,  0.5f, 0.0f,  32767.0f / 32768.0f, -0.0f, -1.0f, 2.0f / 32768,
                                     2.0f / 32768, -2.0f / 32768, 0.0f, 32735.0f / 32768, 0.25f, 0.0f};
  // The expected values are interleaved, left then right for each of the 7 samples. Equality
  // treats -0.0 and 0.0 as the same, so the sign of a zero is not checked here.
  for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(out[i], expect[i]) << i;
  EXPECT_EQ(frame_to_interleaved_float(*f.frame, out.data(), 13, true), 0u) << "a frame larger than the area";
}

TEST(MirrorAac, AacLcBitExactAgainstFfmpegDecodingTheSameFile) {
  TempDir dir;
  struct Case {
    std::uint32_t rate;
    int channels;
  };
  for (const Case c : {Case{44100, 2}, Case{48000, 1}}) {
    SCOPED_TRACE(c.rate);
    const auto file = dir.path() / "lc.aac";
    const auto pcm = dir.path() / "lc.raw";
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"aevalsrc=exprs='0.7*sin(2*PI*997*t)+0.2*sin(2*PI*6000*t)|0.5*sin(2*PI*300*t)':s=" +
                       std::to_string(c.rate) + ":d=0.5\" -ac " + std::to_string(c.channels) +
                       " -c:a aac -b:a 128k -f adts '" + file.string() + "'"));
    ASSERT_TRUE(ffmpeg("-i '" + file.string() + "' -f s16le '" + pcm.string() + "'"));
    const auto encoded = read_packets(file);
    ASSERT_TRUE(encoded.has_value());
    const auto units = strip_adts(encoded->packets);
    // Half a second at 44100 Hz is 22050 samples, about 21.5 frames of 1024. The floor of 20 keeps
    // the comparison below from passing on hardly any data.
    ASSERT_GE(units.size(), 20u);
    const auto reference = read_s16le(pcm);
    // Equal lengths show that ffmpeg trimmed nothing from the start or end, so both outputs can be
    // compared index by index from the first unit on.
    ASSERT_EQ(reference.size(), units.size() * 1024 * static_cast<std::size_t>(c.channels));

    // One decoder takes all units in order, since each AAC frame is overlapped with the one before
    // it; a fresh decoder per unit would give different samples.
    auto decoder = MirrorAac::create(c.rate, static_cast<std::uint8_t>(c.channels), false, 1024);
    ASSERT_TRUE(decoder.has_value());
    std::vector<float> out(4096);
    std::size_t at = 0;
    for (std::size_t u = 0; u < units.size(); ++u) {
      std::size_t written = 0;
      ASSERT_TRUE(decoder->decode(units[u], out.data(), out.size(), written)) << "unit " << u;
      ASSERT_EQ(written, 1024u * static_cast<std::size_t>(c.channels));
      for (std::size_t i = 0; i < written; ++i, ++at) {
        // Scaling by 32768, a power of two, is exact in float, and every 16-bit value fits a float
        // exactly. That is why plain equality works here without a tolerance.
        ASSERT_EQ(out[i] * 32768.0f, static_cast<float>(reference[at])) << "unit " << u << " sample " << i;
      }
    }
  }
}

TEST(MirrorAac, RefusesWhatDoesNotFitOrDecode) {
  TempDir dir;
  const auto file = dir.path() / "lc.aac";
  ASSERT_TRUE(ffmpeg("-f lavfi -i \"sine=frequency=500:sample_rate=44100:duration=0.1\" -ac 2 -c:a aac -f adts '" +
                     file.string() + "'"));
  const auto units = strip_adts(read_packets(file)->packets);
  ASSERT_FALSE(units.empty());
  auto decoder = MirrorAac::create(44100, 2, false, 1024);
  // 9.0 lies outside the sample range and written starts at 1, so the checks after the first call
  // can tell that the output was left alone and the count was reset to 0.
  std::vector<float> out(4096, 9.0f);
  std::size_t written = 1;
  // A stereo unit needs 1024 * 2 = 2048 floats, so this area is one too small.
  EXPECT_FALSE(decoder->decode(units[0], out.data(), 2047, written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(out[0], 9.0f);
  EXPECT_FALSE(decoder->decode({}, out.data(), out.size(), written));
  const Bytes garbage(300, 0xFF);
  EXPECT_FALSE(decoder->decode(garbage, out.data(), out.size(), written));
  // The decoder is still usable after the failures.
  EXPECT_TRUE(decoder->decode(units[1], out.data(), out.size(), written));
  EXPECT_EQ(written, 2048u);
}

// The smallest ER AAC-ELD access unit: per channel element a global gain and no
// scale factor bands (silence), zero bits throughout.
TEST(MirrorAac, EldConfigurationsDecodeTheirFrameLength) {
  for (std::uint32_t frames : {480u, 512u}) {
    for (std::uint8_t channels : {std::uint8_t{1}, std::uint8_t{2}}) {
      for (std::uint32_t rate : {44100u, 48000u}) {
        SCOPED_TRACE(testing::Message() << frames << " frames, " << int(channels) << " ch, " << rate);
        auto decoder = MirrorAac::create(rate, channels, true, frames);
        ASSERT_TRUE(decoder.has_value());
        const Bytes silent(8, 0);
        // Filled with 1.0 so that the zeros checked below must have been written by the decoder.
        std::vector<float> out(4096, 1.0f);
        // Repeated because later frames also carry overlap from earlier ones, and that has to stay
        // silent too. The expected count is per channel times channels: 480 frames in stereo give
        // 960 floats.
        for (int i = 0; i < 3; ++i) {
          std::size_t written = 0;
          ASSERT_TRUE(decoder->decode(silent, out.data(), out.size(), written));
          EXPECT_EQ(written, frames * channels);
          for (std::size_t s = 0; s < written; ++s) ASSERT_EQ(out[s], 0.0f);
        }
      }
    }
  }
}

// ---- the buffered path's formats and decoder --------------------------------

TEST(AudioSsrc, Table) {
  struct Row {
    std::uint32_t ssrc;
    const char* name;
    std::uint32_t rate;
    std::uint8_t channels;
  };
  // Unknown values map to None with rate 0 and no channels. The last row shows that the full 32
  // bits are compared: 0xFACE is a known format, 0xFACE0000 is not.
  const Row rows[] = {{0, "None", 0, 0},
                      {0xFACE, "Alac44100S16Stereo", 44100, 2},
                      {0x15000000, "Alac48000S24Stereo", 48000, 2},
                      {0x16000000, "Aac44100F24Stereo", 44100, 2},
                      {0x17000000, "Aac48000F24Stereo", 48000, 2},
                      {0x27000000, "Aac48000F24Surround51", 48000, 6},
                      {0x28000000, "Aac48000F24Surround71", 48000, 8},
                      {0x12345678, "None", 0, 0},
                      {0xFACE0000, "None", 0, 0}};
  for (const Row& r : rows) {
    const AudioSsrc s = audio_ssrc_from(r.ssrc);
    EXPECT_EQ(debug_string(s), r.name);
    EXPECT_EQ(source_sample_rate(s), r.rate);
    EXPECT_EQ(source_channels(s), r.channels);
  }
}

// Amplitude of one frequency in one channel of interleaved samples.
double tone_amplitude(const std::vector<float>& samples, std::size_t channels, std::size_t channel, double freq,
                      double rate, std::size_t skip_frames) {
  // Correlates the channel with a cosine and a sine of the wanted frequency, so the phase of the
  // tone does not matter.
  double re = 0, im = 0;
  std::size_t n = 0;
  for (std::size_t i = skip_frames; i * channels + channel < samples.size(); ++i, ++n) {
    const double phase = 2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    re += samples[i * channels + channel] * std::cos(phase);
    im += samples[i * channels + channel] * std::sin(phase);
  }
  // Over whole cycles a tone of amplitude A sums to A * n / 2, so 0.3 gives 0.15 * n and the
  // factor 2 / n restores 0.3. With no frames after the skip the result is 0 instead of a division
  // by zero.
  return n == 0 ? 0 : 2 * std::hypot(re, im) / static_cast<double>(n);
}

TEST(AacDecoder, SurroundDownMixWithOneToneEachChannel) {
  TempDir dir;
  // One tone per channel, LFE low; chosen to fall on whole cycles of the window.
  const std::vector<double> tones = {375, 562.5, 750, 56.25, 937.5, 1125, 1312.5, 1500};
  struct Case {
    AudioSsrc ssrc;
    const char* layout;
  };
  for (const Case c : {Case{AudioSsrc::Aac48000F24Surround51, "5.1"}, Case{AudioSsrc::Aac48000F24Surround71, "7.1"}}) {
    SCOPED_TRACE(c.layout);
    const unsigned channels = source_channels(c.ssrc);
    std::string exprs;
    // aevalsrc takes one expression per channel, separated by "|". The 5.1 case uses the first six
    // tones, 7.1 all eight.
    for (unsigned ch = 0; ch < channels; ++ch) {
      exprs += (ch ? "|" : "") + std::string("0.3*sin(2*PI*") + std::to_string(tones[ch]) + "*t)";
    }
    const auto file = dir.path() / "surround.aac";
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"aevalsrc=exprs='" + exprs + "':s=48000:d=1:c=" + c.layout +
                       "\" -c:a aac -b:a 512k -f adts '" + file.string() + "'"));
    const auto units = strip_adts(read_packets(file)->packets);
    // One second is 48000 / 1024, nearly 47 frames. At least 40 units leave 36 or more to measure
    // after the 4096 skipped frames.
    ASSERT_GE(units.size(), 40u);

    auto decoder = AacDecoder::create(source_sample_rate(c.ssrc), static_cast<std::uint8_t>(channels));
    ASSERT_TRUE(decoder.has_value());
    std::vector<float> decoded;
    for (const auto& unit : units) {
      auto samples = decoder->decode(unit);
      ASSERT_TRUE(samples.ok());
      ASSERT_EQ(samples->size(), 1024u * channels);
      decoded.insert(decoded.end(), samples->begin(), samples->end());
    }
    // The decoder hands channels over in the order they were encoded.
    const std::size_t skip = 4096;
    // Every channel has its own frequency, so a swapped pair would show up as a missing tone. The
    // tolerance of 0.03 allows for lossy coding.
    for (unsigned ch = 0; ch < channels; ++ch) {
      EXPECT_NEAR(tone_amplitude(decoded, channels, ch, tones[ch], 48000, skip), 0.3, 0.03) << "channel " << ch;
    }

    const std::vector<float> stereo = downmix(decoded, channels, 2);
    ASSERT_EQ(stereo.size(), decoded.size() / channels * 2);
    // In 7.1 the left output can peak at 0.3 + 3 * a. Keep that below 1.0 when changing the tone
    // level, or clamping would distort the tones being measured.
    const double a = 0.3 * kDownmixWeight;
    // Expected level of each source channel's tone in left and right.
    std::vector<std::pair<double, double>> expect = {{0.3, 0}, {0, 0.3}, {a, a}, {0, 0}, {a, 0}, {0, a}};
    if (channels == 8) {
      expect.push_back({a, 0});
      expect.push_back({0, a});
    }
    // Each tone is measured on both sides, so leaking into the wrong one fails as well as a wrong
    // level. The LFE tone is expected in neither.
    for (unsigned ch = 0; ch < channels; ++ch) {
      EXPECT_NEAR(tone_amplitude(stereo, 2, 0, tones[ch], 48000, skip), expect[ch].first, 0.03) << "left, tone " << ch;
      EXPECT_NEAR(tone_amplitude(stereo, 2, 1, tones[ch], 48000, skip), expect[ch].second, 0.03) << "right, tone " << ch;
    }
  }
}

TEST(AacDecoder, RefusesRatesOutsideTheTableAndReportsUndecodableFrames) {
  EXPECT_FALSE(AacDecoder::create(50000, 2).has_value());
  auto decoder = AacDecoder::create(44100, 2);
  ASSERT_TRUE(decoder.has_value());
  EXPECT_FALSE(decoder->decode({}).ok());
  const auto result = decoder->decode(Bytes(64, 0xFF));
  ASSERT_FALSE(result.ok());
  // rfind with position 0 tests for a prefix only; the detail after it is left open.
  EXPECT_EQ(TidewheelError(result.error()).to_string().rfind("codec error: unsupported format: ", 0), 0u);
}

// ---- down-mix -----------------------------------------------------------------

TEST(Downmix, Cases) {
  struct Row {
    const char* name;
    std::vector<float> in;
    unsigned source;
    unsigned output;
    std::vector<float> out;
  };
  const float a = kDownmixWeight;
  // Mono output is the mean of the stereo mix, (0.2 + 0.4) / 2 = 0.3 for 5.1. A partial frame is
  // dropped when mixing, so 13 samples of 5.1 make two frames, but the stereo pass-through row
  // keeps its odd third sample. Mono to stereo also passes unchanged: two samples stay two and are
  // not doubled.
  const std::vector<Row> rows = {
      {"5.1 clamps", {0.5f, 0.5f, 1.0f, 0.9f, 1.0f, 1.0f}, 6, 2, {1.0f, 1.0f}},
      {"5.1 leaves the LFE out", {0, 0, 0, 1.0f, 0, 0}, 6, 2, {0, 0}},
      {"5.1 weights", {0.1f, 0.2f, 0.3f, 0, 0.4f, -0.5f}, 6, 2, {0.1f + a * 0.3f + a * 0.4f, 0.2f + a * 0.3f - a * 0.5f}},
      {"7.1 weights", {0.1f, 0.2f, 0.1f, 0.9f, 0.1f, 0.1f, 0.2f, -0.2f}, 8, 2,
       {0.1f + a * 0.1f + a * 0.1f + a * 0.2f, 0.2f + a * 0.1f + a * 0.1f - a * 0.2f}},
      {"13 samples of 5.1: the partial frame is dropped",
       {0, 0, 0, 0, 0, 0, 0.1f, 0.2f, 0, 0, 0, 0, 0.9f}, 6, 2, {0, 0, 0.1f, 0.2f}},
      {"4 channels keep the front pair", {0.1f, 0.2f, 0.3f, 0.4f}, 4, 2, {0.1f, 0.2f}},
      {"stereo to mono is the mean", {0.5f, -0.25f, 1.0f, 1.0f}, 2, 1, {0.125f, 1.0f}},
      {"5.1 to mono", {0.2f, 0.4f, 0, 0, 0, 0}, 6, 1, {0.3f}},
      {"5.1 to 4 keeps the stereo mix and silence", {0.1f, 0.2f, 0, 0, 0, 0}, 6, 4, {0.1f, 0.2f, 0, 0}},
      {"stereo to stereo passes", {0.1f, 0.2f, 0.3f}, 2, 2, {0.1f, 0.2f, 0.3f}},
      {"mono to stereo passes", {0.1f, 0.2f}, 1, 2, {0.1f, 0.2f}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto out = downmix(r.in, r.source, r.output);
    // Must stop the test on a mismatch, because the loop indexes both vectors by the size of one.
    ASSERT_EQ(out.size(), r.out.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], r.out[i]) << i;
  }
}

}  // namespace
}  // namespace tidewheel::codec
