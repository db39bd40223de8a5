// Audio decoding and resampling costs, each measured against its baseline in the
// same run: our ALAC decoder against libavcodec's on the same packets, the AAC
// wrapper against a bare libavcodec loop, the whole RTP audio path per packet
// (decrypt, decode, convert, resample, hand-over) against the decoder alone, and
// resampling per second of audio: libsoxr, as the receiver uses it, against the
// windowed-sinc filter of the receiver's description written out here, with the
// quality of both on tones. The ratios and the allocations per packet of the RTP
// path (counted by this program's own operator new) are printed after the table.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <numbers>
#include <string>

#include <openssl/evp.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codec/alac.hpp"
#include "codec/av_decoder.hpp"
#include "codec/mirror_aac.hpp"
#include "codec/resample.hpp"
#include "raop/rtp_ring.hpp"
#include "support/media.hpp"
#include "support/tools.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tidewheel;

// Ten seconds of a chord with a little noise, encoded once by Debian's ffmpeg.
struct Fixtures {
  tw_test::TempDir dir;
  tw_test::EncodedAudio alac;
  std::vector<std::vector<std::uint8_t>> aac_units;
  std::size_t alac_frames = 0;

  Fixtures() {
    const std::string tone =
        "aevalsrc=exprs='0.3*sin(2*PI*220*t)+0.2*sin(2*PI*277*t)+0.1*sin(2*PI*330*t)+0.02*(random(0)-0.5)|"
        "0.3*sin(2*PI*220*t+1)+0.2*sin(2*PI*440*t)+0.02*(random(1)-0.5)':s=44100:d=10";
    const auto alac_file = dir.path() / "bench.caf";
    const auto aac_file = dir.path() / "bench.aac";
    if (!tw_test::ffmpeg("-f lavfi -i \"" + tone + "\" -c:a alac -sample_fmt s16p '" + alac_file.string() + "'") ||
        !tw_test::ffmpeg("-f lavfi -i \"" + tone + "\" -c:a aac -b:a 256k -f adts '" + aac_file.string() + "'")) {
      std::fprintf(stderr, "ffmpeg could not make the fixtures\n");
      std::exit(1);
    }
    alac = *tw_test::read_packets(alac_file);
    aac_units = tw_test::strip_adts(tw_test::read_packets(aac_file)->packets);
    alac_frames = 44100 * 10;
  }
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

void BM_AlacOurs(benchmark::State& state) {
  auto& fx = fixtures();
  std::vector<std::uint8_t> cookie(24, 0);
  cookie.insert(cookie.end(), fx.alac.extradata.begin() + 12, fx.alac.extradata.end());
  codec::AlacDecoder decoder(2, 16);
  decoder.set_info(cookie.data(), cookie.size());
  std::vector<std::uint8_t> out(4096 * 4);
  for (auto _ : state) {
    for (const auto& packet : fx.alac.packets) {
      benchmark::DoNotOptimize(decoder.decode_frame(packet, out.data(), out.size()));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fx.alac_frames));
}

void BM_AlacLibavcodec(benchmark::State& state) {
  auto& fx = fixtures();
  auto decoder = codec::AvAudioDecoder::open(AV_CODEC_ID_ALAC, fx.alac.extradata, 44100, 2);
  for (auto _ : state) {
    for (const auto& packet : fx.alac.packets) benchmark::DoNotOptimize(decoder->decode(packet));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fx.alac_frames));
}

void BM_AacWrapper(benchmark::State& state) {
  auto& fx = fixtures();
  auto decoder = codec::MirrorAac::create(44100, 2, false, 1024);
  std::vector<float> out(4096);
  for (auto _ : state) {
    for (const auto& unit : fx.aac_units) {
      std::size_t written = 0;
      benchmark::DoNotOptimize(decoder->decode(unit, out.data(), out.size(), written));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fx.aac_units.size() * 1024));
}

// libavcodec alone: padded packets made beforehand, send and receive, nothing else.
void BM_AacBareLibavcodec(benchmark::State& state) {
  auto& fx = fixtures();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  const auto config = *codec::aac_lc_config(44100, 2);
  ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(config.begin(), config.end(), ctx->extradata);
  ctx->extradata_size = static_cast<int>(config.size());
  avcodec_open2(ctx, codec, nullptr);
  std::vector<AVPacket*> packets;
  for (const auto& unit : fx.aac_units) {
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, static_cast<int>(unit.size()));
    std::copy(unit.begin(), unit.end(), p->data);
    packets.push_back(p);
  }
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    for (AVPacket* p : packets) {
      avcodec_send_packet(ctx, p);
      avcodec_receive_frame(ctx, frame);
      benchmark::DoNotOptimize(frame->data[0]);
      av_frame_unref(frame);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fx.aac_units.size() * 1024));
  for (AVPacket* p : packets) av_packet_free(&p);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
}

// One second of stereo audio per iteration, in the 352-frame blocks of an
// ALAC stream.
void BM_Resample44100To48000(benchmark::State& state) {
  std::vector<float> second(44100 * 2);
  for (std::size_t i = 0; i < 44100; ++i) {
    second[2 * i] = second[2 * i + 1] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100.0));
  }
  auto resampler = codec::StreamResampler::create(44100, 48000, 2);
  for (auto _ : state) {
    for (std::size_t at = 0; at < second.size(); at += 352 * 2) {
      const std::size_t n = std::min<std::size_t>(352 * 2, second.size() - at);
      benchmark::DoNotOptimize(resampler->process(std::span<const float>(second.data() + at, n)));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 44100));
}

// ---- the RTP audio path ------------------------------------------------------

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The fixture as an AirPlay 1 sender sends it: AppleLossless with its fmtp, every packet
// behind a 12-byte RTP header, its whole 16-byte blocks AES-CBC encrypted from the IV.
struct RtpStream {
  std::string fmtp;
  raop::RtpKey key;
  std::vector<std::vector<std::uint8_t>> packets;
  unsigned frames = 0;

  RtpStream() {
    auto& fx = fixtures();
    const std::uint8_t* c = fx.alac.extradata.data() + 12;  // ALACSpecificConfig
    frames = be32(c);
    fmtp = "96 " + std::to_string(frames) + " " + std::to_string(c[4]) + " " + std::to_string(c[5]) + " " +
           std::to_string(c[6]) + " " + std::to_string(c[7]) + " " + std::to_string(c[8]) + " " + std::to_string(c[9]) +
           " " + std::to_string((c[10] << 8) | c[11]) + " " + std::to_string(be32(c + 12)) + " " +
           std::to_string(be32(c + 16)) + " " + std::to_string(be32(c + 20));
    for (int i = 0; i < 16; ++i) {
      key.key[i] = static_cast<std::uint8_t>(i + 1);
      key.iv[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    for (const auto& payload : fx.alac.packets) {
      std::vector<std::uint8_t> packet{0x80, 0x60, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
      packet.insert(packet.end(), payload.begin(), payload.end());
      const int whole = static_cast<int>(payload.size() / 16 * 16);
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data());
      EVP_CIPHER_CTX_set_padding(ctx, 0);
      int n = 0;
      EVP_EncryptUpdate(ctx, packet.data() + 12, &n, packet.data() + 12, whole);
      EVP_CIPHER_CTX_free(ctx);
      packets.push_back(std::move(packet));
    }
  }
};

RtpStream& rtp_stream() {
  static RtpStream s;
  return s;
}

// What the RTP stream does per packet, up to the session: the ring decrypts and decodes
// into its slot, the block leaves in order, is resampled to 48 kHz and copied on, as the
// bridge copies it into its record.
struct RtpPath {
  std::optional<raop::RaopBuffer> ring;
  std::unique_ptr<codec::StreamResampler> resampler;
  codec::MixArea mix;
  std::vector<float> sink;
  std::uint16_t seq = 0;

  RtpPath() {
    auto& rtp = rtp_stream();
    ring = raop::RaopBuffer::build("96 AppleLossless", rtp.fmtp, rtp.key);
    resampler = codec::StreamResampler::create(44100, 48000, 2);
    if (!ring || !resampler) {
      std::fprintf(stderr, "the RTP path could not be built\n");
      std::exit(1);
    }
  }
  void packet(std::vector<std::uint8_t>& packet) {
    packet[2] = static_cast<std::uint8_t>(seq >> 8);
    packet[3] = static_cast<std::uint8_t>(seq);
    ++seq;
    ring->queue(packet, true);
    while (auto block = ring->dequeue(true)) {
      const auto out = codec::mixdown_and_resample(*block, 2, 2, resampler.get(), mix);
      sink.assign(out.begin(), out.end());
      benchmark::DoNotOptimize(sink.data());
    }
  }
};

void BM_RtpAudioPath(benchmark::State& state) {
  auto& rtp = rtp_stream();
  RtpPath path;
  for (auto _ : state) {
    for (auto& packet : rtp.packets) path.packet(packet);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rtp.packets.size()));
}

// The baseline: our decoder alone on the same packets, in the clear.
void BM_RtpDecoderAlone(benchmark::State& state) {
  auto& fx = fixtures();
  std::vector<std::uint8_t> cookie(24, 0);
  cookie.insert(cookie.end(), fx.alac.extradata.begin() + 12, fx.alac.extradata.end());
  codec::AlacDecoder decoder(2, 16);
  decoder.set_info(cookie.data(), cookie.size());
  std::vector<std::uint8_t> out(std::size_t{decoder.frames_per_packet()} * 4);
  for (auto _ : state) {
    for (const auto& packet : fx.alac.packets) benchmark::DoNotOptimize(decoder.decode_frame(packet, out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fx.alac.packets.size()));
}

double rtp_allocations_per_packet() {
  auto& rtp = rtp_stream();
  RtpPath path;
  for (int i = 0; i < 2; ++i) {
    for (auto& packet : rtp.packets) path.packet(packet);
  }
  const auto before = g_allocations.load();
  constexpr int kRounds = 5;
  for (int i = 0; i < kRounds; ++i) {
    for (auto& packet : rtp.packets) path.packet(packet);
  }
  return static_cast<double>(g_allocations.load() - before) / static_cast<double>(kRounds * rtp.packets.size());
}

// ---- the windowed-sinc resampler of the receiver's description --------------

// Ratio fixed at target / source, 64 taps (32 zero crossings a side), cutoff 0.95 of the
// source's Nyquist frequency, 128 table points per zero crossing with linear interpolation
// between them, Blackman-Harris window squared. Upsampling only, as 44100 -> 48000 is.
class WindowedSinc {
 public:
  static constexpr int kHalf = 32;
  static constexpr int kOver = 128;
  static constexpr double kCutoff = 0.95;

  WindowedSinc(double ratio, unsigned channels) : step_(1.0 / ratio), channels_(channels) {
    table_.resize(kHalf * kOver + 2, 0.0f);
    for (int k = 0; k <= kHalf * kOver; ++k) {
      const double t = static_cast<double>(k) / kOver;
      const double x = std::numbers::pi * kCutoff * t;
      const double sinc = k == 0 ? 1.0 : std::sin(x) / x;
      const double a = std::numbers::pi * t / kHalf;
      const double w = 0.35875 + 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) + 0.01168 * std::cos(3 * a);
      table_[k] = static_cast<float>(kCutoff * sinc * w * w);
    }
    history_.assign(static_cast<std::size_t>(kHalf) * channels_, 0.0f);  // silence before the stream
    position_ = kHalf;
  }

  void process(std::span<const float> input, std::vector<float>& out) {
    out.clear();
    history_.insert(history_.end(), input.begin(), input.end());
    const std::size_t frames = history_.size() / channels_;
    float taps[2 * kHalf];
    while (static_cast<std::size_t>(position_) + kHalf < frames) {
      const auto center = static_cast<std::size_t>(position_);
      const double frac = position_ - static_cast<double>(center);
      for (int j = -kHalf + 1; j <= kHalf; ++j) {
        const double t = std::abs(static_cast<double>(j) - frac) * kOver;
        const auto k = static_cast<std::size_t>(t);
        const float f = static_cast<float>(t - static_cast<double>(k));
        taps[j + kHalf - 1] = table_[k] + f * (table_[k + 1] - table_[k]);
      }
      const float* x = history_.data() + (center - kHalf + 1) * channels_;
      for (unsigned c = 0; c < channels_; ++c) {
        float sum = 0;
        for (int j = 0; j < 2 * kHalf; ++j) sum += x[static_cast<std::size_t>(j) * channels_ + c] * taps[j];
        out.push_back(sum);
      }
      position_ += step_;
    }
    // Keep what the next outputs still need.
    const auto keep_from = static_cast<std::size_t>(position_) - kHalf + 1;
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(keep_from * channels_));
    position_ -= static_cast<double>(keep_from);
  }

 private:
  double step_;
  unsigned channels_;
  std::vector<float> table_;
  std::vector<float> history_;
  double position_;
};

std::vector<float> stereo_tone(double hz, std::size_t frames) {
  std::vector<float> out(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    out[2 * i] = out[2 * i + 1] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0));
  }
  return out;
}

void BM_ResampleWindowedSinc(benchmark::State& state) {
  const auto second = stereo_tone(1000, 44100);
  WindowedSinc sinc(48000.0 / 44100.0, 2);
  std::vector<float> out;
  for (auto _ : state) {
    for (std::size_t at = 0; at < second.size(); at += 352 * 2) {
      const std::size_t n = std::min<std::size_t>(352 * 2, second.size() - at);
      sinc.process(std::span<const float>(second.data() + at, n), out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 44100));
}

// THD+N of a resampled tone: the best-fitting sine at the tone's frequency is taken out
// of the left channel and what remains (distortion, images, noise) is compared with it.
struct ToneQuality {
  double thd_n_db = 0;
  double gain_db = 0;
};

ToneQuality measure(const std::vector<float>& out, double hz) {
  const std::size_t skip = 4096;
  const std::size_t n = out.size() / 2 - skip;
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ph = 2 * std::numbers::pi * hz * static_cast<double>(i + skip) / 48000.0;
    const double s = std::sin(ph), c = std::cos(ph), y = out[2 * (i + skip)];
    ss += s * s; sc += s * c; cc += c * c; ys += y * s; yc += y * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double residual = 0, signal = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ph = 2 * std::numbers::pi * hz * static_cast<double>(i + skip) / 48000.0;
    const double fit = a * std::sin(ph) + b * std::cos(ph);
    const double r = out[2 * (i + skip)] - fit;
    residual += r * r;
    signal += fit * fit;
  }
  return {10 * std::log10(residual / signal), 20 * std::log10(std::sqrt(a * a + b * b) / 0.5)};
}

void print_resampler_quality() {
  std::printf("resampler quality, 44100 -> 48000, tone at -6 dBFS (THD+N: all but the tone, against the tone):\n");
  for (const double hz : {1000.0, 10000.0, 18000.0, 20000.0}) {
    const auto tone = stereo_tone(hz, 44100);
    std::vector<float> soxr_out;
    std::vector<float> sinc_out;
    std::vector<float> block;
    auto soxr = codec::StreamResampler::create(44100, 48000, 2);
    WindowedSinc sinc(48000.0 / 44100.0, 2);
    for (std::size_t at = 0; at < tone.size(); at += 352 * 2) {
      const std::size_t n = std::min<std::size_t>(352 * 2, tone.size() - at);
      const std::span<const float> in(tone.data() + at, n);
      soxr->process_into(in, block);
      soxr_out.insert(soxr_out.end(), block.begin(), block.end());
      sinc.process(in, block);
      sinc_out.insert(sinc_out.end(), block.begin(), block.end());
    }
    const auto a = measure(soxr_out, hz);
    const auto b = measure(sinc_out, hz);
    std::printf("  %6.0f Hz  libsoxr THD+N %7.1f dB gain %+.3f dB | windowed sinc THD+N %7.1f dB gain %+.3f dB\n", hz,
                a.thd_n_db, a.gain_db, b.thd_n_db, b.gain_db);
  }
}

BENCHMARK(BM_AlacOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlacLibavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacWrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacBareLibavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample44100To48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleWindowedSinc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtpAudioPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtpDecoderAlone)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // CPU time: every benchmark here runs on one thread, and CPU time holds
      // steady when the machine is busy with other work.
      if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const char* a, const char* b) {
      if (!times_.count(a) || !times_.count(b) || times_[b] == 0) return;
      std::printf("%s / %s = %.3f (CPU time)\n", a, b, times_[a] / times_[b]);
    };
    ratio("BM_AlacOurs", "BM_AlacLibavcodec");
    ratio("BM_AacWrapper", "BM_AacBareLibavcodec");
    if (times_.count("BM_Resample44100To48000")) {
      // Milliseconds per iteration = milliseconds per second of audio.
      std::printf("resampling 44100 -> 48000 stereo: %.3f ms CPU per second of audio (%.3f%% of one core)\n",
                  times_["BM_Resample44100To48000"], times_["BM_Resample44100To48000"] / 10.0);
    }
    ratio("BM_ResampleWindowedSinc", "BM_Resample44100To48000");
    ratio("BM_RtpAudioPath", "BM_RtpDecoderAlone");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixtures();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("RTP audio path: %.3f allocations per packet after warm-up\n", rtp_allocations_per_packet());
  print_resampler_quality();
  return 0;
}
