// Audio decoding and resampling costs, each measured against its baseline in the
// same run: our ALAC decoder against libavcodec's on the same packets, the AAC
// wrapper against a bare libavcodec loop, and resampling per second of audio.
// The ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codec/alac.hpp"
#include "codec/av_decoder.hpp"
#include "codec/mirror_aac.hpp"
#include "codec/resample.hpp"
#include "support/media.hpp"
#include "support/tools.hpp"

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

BENCHMARK(BM_AlacOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlacLibavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacWrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacBareLibavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample44100To48000)->Unit(benchmark::kMillisecond);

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
  return 0;
}
