#include "codec/resample.hpp"

#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

namespace tidewheel::codec {
namespace {

std::vector<float> sine(double freq, double rate, std::size_t frames, unsigned channels, double amplitude) {
  std::vector<float> out(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    for (unsigned ch = 0; ch < channels; ++ch) out[i * channels + ch] = v;
  }
  return out;
}

struct Fit {
  double amplitude;
  double residual_rms;
};

// Least-squares fit of a*sin + b*cos + c at a known frequency over one channel,
// leaving out the filter's start-up and the end.
Fit fit_sine(const std::vector<float>& samples, unsigned channels, double freq, double rate, std::size_t skip) {
  const std::size_t frames = samples.size() / channels;
  const std::size_t end = frames - skip;
  double m[3][3] = {};
  double v[3] = {};
  for (std::size_t i = skip; i < end; ++i) {
    const double ph = 2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    const double basis[3] = {std::sin(ph), std::cos(ph), 1.0};
    for (int r = 0; r < 3; ++r) {
      v[r] += basis[r] * samples[i * channels];
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
    }
  }
  // Gaussian elimination on the 3x3 normal equations.
  for (int p = 0; p < 3; ++p) {
    for (int r = p + 1; r < 3; ++r) {
      const double f = m[r][p] / m[p][p];
      for (int c = p; c < 3; ++c) m[r][c] -= f * m[p][c];
      v[r] -= f * v[p];
    }
  }
  double x[3];
  for (int r = 2; r >= 0; --r) {
    double s = v[r];
    for (int c = r + 1; c < 3; ++c) s -= m[r][c] * x[c];
    x[r] = s / m[r][r];
  }
  double err = 0;
  for (std::size_t i = skip; i < end; ++i) {
    const double ph = 2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    const double e = samples[i * channels] - (x[0] * std::sin(ph) + x[1] * std::cos(ph) + x[2]);
    err += e * e;
  }
  return {std::hypot(x[0], x[1]), std::sqrt(err / static_cast<double>(end - skip))};
}

std::vector<float> run(StreamResampler& r, const std::vector<float>& input, std::size_t block_frames) {
  std::vector<float> out;
  const std::size_t block = block_frames * r.channels();
  for (std::size_t at = 0; at < input.size(); at += block) {
    const std::size_t n = std::min(block, input.size() - at);
    const auto part = r.process(std::span<const float>(input.data() + at, n));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(StreamResampler, EqualRatesNeedNone) {
  EXPECT_EQ(StreamResampler::create(48000, 48000, 2), nullptr);
  EXPECT_EQ(StreamResampler::create(0, 48000, 2), nullptr);
  EXPECT_EQ(StreamResampler::create(44100, 48000, 0), nullptr);
  EXPECT_NE(StreamResampler::create(44100, 48000, 2), nullptr);
}

TEST(StreamResampler, WorksInWholeChunks) {
  auto r = StreamResampler::create(44100, 48000, 2);
  EXPECT_TRUE(r->process(sine(1000, 44100, 100, 2, 0.5)).empty());
  EXPECT_EQ(r->pending_samples(), 200u);
  r->process(sine(1000, 44100, 28, 2, 0.5));
  EXPECT_EQ(r->pending_samples(), 0u);
  r->process(sine(1000, 44100, 300, 2, 0.5));
  EXPECT_EQ(r->pending_samples(), (300u - 256u) * 2);
}

TEST(StreamResampler, SineSnrAfter44100To48000) {
  auto r = StreamResampler::create(44100, 48000, 2);
  const auto out = run(*r, sine(1000, 44100, 44100 * 2, 2, 0.5), 352);
  ASSERT_GT(out.size(), 48000u * 2 * 3 / 2);
  // The filter's delay shifts the output; the fit takes any phase.
  const Fit fit = fit_sine(out, 2, 1000, 48000, 4800);
  const double snr = 20 * std::log10((fit.amplitude / std::sqrt(2.0)) / fit.residual_rms);
  EXPECT_NEAR(fit.amplitude, 0.5, 0.5 * 1e-4);
  EXPECT_GE(snr, 120.0) << "SNR " << snr << " dB";
}

TEST(StreamResampler, PassbandAndStopband) {
  struct Row {
    std::uint32_t from, to;
    double freq;
    double min_gain_db, max_gain_db;
  };
  const Row rows[] = {
      {44100, 48000, 100, -0.01, 0.01},     // low passband
      {44100, 48000, 19000, -0.1, 0.1},     // high passband
      {48000, 44100, 19000, -0.1, 0.1},     // passband when lowering the rate
      {48000, 44100, 23000, -400, -100},    // above the new Nyquist: stopped
      {96000, 44100, 30000, -400, -100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to << " at " << row.freq << " Hz");
    auto r = StreamResampler::create(row.from, row.to, 1);
    const auto out = run(*r, sine(row.freq, row.from, row.from, 1, 0.5), 1000);
    const std::size_t skip = row.to / 10;
    double gain_db;
    if (row.freq < row.to / 2.0) {
      gain_db = 20 * std::log10(fit_sine(out, 1, row.freq, row.to, skip).amplitude / 0.5);
    } else {
      // What comes through of a stopped tone is an alias; measure everything.
      double sum = 0;
      for (std::size_t i = skip; i < out.size() - skip; ++i) sum += double(out[i]) * out[i];
      gain_db = 20 * std::log10(std::sqrt(sum / static_cast<double>(out.size() - 2 * skip)) * std::sqrt(2.0) / 0.5 + 1e-30);
    }
    EXPECT_GE(gain_db, row.min_gain_db);
    EXPECT_LE(gain_db, row.max_gain_db);
  }
}

TEST(StreamResampler, LongRunOutputCountDoesNotDependOnBlockSizes) {
  const std::size_t frames = 44100 * 10 + 77;
  const auto input = sine(440, 44100, frames, 2, 0.25);
  auto steady = StreamResampler::create(44100, 48000, 2);
  const auto a = run(*steady, input, 352);

  // The same stream in random block sizes.
  auto random = StreamResampler::create(44100, 48000, 2);
  std::mt19937 rng(3);
  std::vector<float> b;
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t n = std::min<std::size_t>((1 + rng() % 3000) * 2, input.size() - at);
    const auto part = random->process(std::span<const float>(input.data() + at, n));
    b.insert(b.end(), part.begin(), part.end());
    at += n;
  }
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a, b);

  // Everything fed in whole chunks comes out, less what the filter still holds.
  const double converted = static_cast<double>(frames / 128 * 128);
  const double expected = converted * 48000.0 / 44100.0 - steady->delay_frames();
  EXPECT_NEAR(static_cast<double>(a.size() / 2), expected, 2.0);
  EXPECT_EQ(steady->pending_samples(), (frames % 128) * 2);
}

TEST(MixdownAndResample, DownMixesBeforeResampling) {
  std::vector<float> surround;
  for (int i = 0; i < 4800; ++i) {
    const float v = 0.25f * std::sin(2 * std::numbers::pi_v<float> * 1000.0f * static_cast<float>(i) / 48000.0f);
    for (int ch = 0; ch < 6; ++ch) surround.push_back(ch == 0 ? v : 0.0f);
  }
  auto r = StreamResampler::create(48000, 44100, 2);
  const auto out = mixdown_and_resample(surround, 6, 2, r.get());
  EXPECT_GT(out.size(), 3000u * 2);
  EXPECT_EQ(out.size() % 2, 0u);
  const auto plain = mixdown_and_resample(surround, 6, 2, nullptr);
  EXPECT_EQ(plain.size(), 4800u * 2);
  EXPECT_EQ(plain[2 * 100], surround[6 * 100]);
  EXPECT_EQ(plain[2 * 100 + 1], 0.0f);
}

}  // namespace
}  // namespace tidewheel::codec
