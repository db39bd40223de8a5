// The path a mirrored stream's media takes to the page: the sink frames each item into the
// session's queue, and a read drains the queue into one batch. Measured against a plain memcpy of
// the same payload bytes, in the same run, so the ratio says what the framing and queueing cost:
// once into one destination that stays cached between rounds, and once into destinations as large
// as the path's own (a framed copy of each record and the batch), which is the fair comparison
// for PCM rounds that fit the core's cache only once.
// After the table: allocations per record on the steady-state path, counted by this program's
// own operator new.
//
//   build/bench/bench/media_batch_bench --benchmark_counters_tabular=true
#include "airplay/media_queue.h"
#include "airplay/media_sink.h"
#include "airplay/records.h"
#include "airplay/state.h"

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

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

namespace tw = tidewheel::raop;

// Items per round: well under the queue's PCM limit, so nothing is dropped.
constexpr int kItems = 128;

// One round: kItems items of `payload` bytes through the sink, then drained by reads.
std::size_t sink_round(const airplay::MediaSink& sink, airplay::MediaReceiver& receiver, airplay::AirPlayRecordKind kind,
                       const std::vector<std::uint8_t>& payload) {
  for (int i = 0; i < kItems; ++i) sink.send(kind, static_cast<std::uint64_t>(i), payload);
  std::size_t bytes = 0;
  while (auto first = receiver.try_receive()) {
    airplay::Packet batch = airplay::drain_batch(std::move(*first), receiver);
    bytes += batch.size();
    benchmark::DoNotOptimize(batch.data());
  }
  return bytes;
}

void BM_SinkToBatch(benchmark::State& state) {
  const auto kind = static_cast<airplay::AirPlayRecordKind>(state.range(0));
  const std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(1)), 0x5a);
  asio::io_context io;
  auto [sender, receiver] = airplay::make_media_queue();
  const airplay::MediaSink sink(std::move(sender), airplay::StopSignal(), io.get_executor());
  for (auto _ : state) sink_round(sink, receiver, kind, payload);
  state.SetItemsProcessed(state.iterations() * kItems);
  state.SetBytesProcessed(state.iterations() * kItems * static_cast<std::int64_t>(payload.size()));
}

// The payload copied into `destinations` buffers of one round's size, used in turn. With one, the
// destination of a PCM round (under 1 MiB) stays in the core's own cache from round to round.
void memcpy_rounds(benchmark::State& state, int destinations) {
  const std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(1)), 0x5a);
  std::vector<std::vector<std::uint8_t>> outs(static_cast<std::size_t>(destinations),
                                              std::vector<std::uint8_t>(payload.size() * kItems));
  std::size_t round = 0;
  for (auto _ : state) {
    auto& out = outs[round++ % outs.size()];
    for (int i = 0; i < kItems; ++i) std::memcpy(out.data() + i * payload.size(), payload.data(), payload.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.SetBytesProcessed(state.iterations() * kItems * static_cast<std::int64_t>(payload.size()));
}

void BM_Memcpy(benchmark::State& state) { memcpy_rounds(state, 1); }

// The same copies into memory as large as the sink's own per round: the framed records and the
// batch are each a round's size, so the path cannot keep its destinations cached between rounds,
// and neither does this baseline (two destinations, used in turn).
void BM_MemcpySameFootprint(benchmark::State& state) { memcpy_rounds(state, 2); }

// PCM: one 20 ms block of 48 kHz stereo floats. Video: a 64 KiB frame.
constexpr int kPcm = static_cast<int>(airplay::AirPlayRecordKind::pcm);
constexpr int kVideo = static_cast<int>(airplay::AirPlayRecordKind::video_frame);

// Allocations per record once the path has warmed up: PCM through `audio_process`, frames
// through `on_video_async` (as the receiver hands them over), each round drained by reads.
struct AllocationCount {
  double per_record = 0;
  double per_batch = 0;
};

AllocationCount count_pcm_allocations() {
  asio::io_context io;
  auto [sender, receiver] = airplay::make_media_queue();
  airplay::MediaSink sink(std::move(sender), airplay::StopSignal(), io.get_executor());
  const std::vector<float> block(1920, 0.25f);
  std::uint64_t batches = 0;
  auto round = [&] {
    for (int i = 0; i < kItems; ++i) sink.audio_process(block);
    while (auto first = receiver.try_receive()) {
      benchmark::DoNotOptimize(airplay::drain_batch(std::move(*first), receiver).data());
      ++batches;
    }
  };
  for (int i = 0; i < 4; ++i) round();
  batches = 0;
  const auto before = g_allocations.load();
  constexpr int kRounds = 50;
  for (int i = 0; i < kRounds; ++i) round();
  const double allocations = static_cast<double>(g_allocations.load() - before);
  // Each read hands its batch to the page: one buffer per batch, never per record.
  return {(allocations - static_cast<double>(batches)) / (kRounds * kItems), allocations / static_cast<double>(batches)};
}

AllocationCount count_video_allocations() {
  asio::io_context io;
  auto [sender, receiver] = airplay::make_media_queue();
  airplay::MediaSink sink(std::move(sender), airplay::StopSignal(), io.get_executor());
  auto video = sink.video_init();
  // The receiver reads every frame into the same buffer once the session has let go of it.
  tidewheel::SharedBytes frame(tidewheel::Bytes(64 * 1024, 0x5a));
  std::uint64_t batches = 0;
  auto round = [&] {
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          for (int i = 0; i < kItems; ++i) {
            tw::VideoPacket packet{frame, static_cast<std::uint64_t>(i), tw::PacketKind::payload()};
            co_await video->on_video_async(std::move(packet));
          }
        },
        asio::detached);
    io.run();
    io.restart();
    while (auto first = receiver.try_receive()) {
      benchmark::DoNotOptimize(airplay::drain_batch(std::move(*first), receiver).data());
      ++batches;
    }
  };
  for (int i = 0; i < 4; ++i) round();
  batches = 0;
  const auto before = g_allocations.load();
  constexpr int kRounds = 50;
  for (int i = 0; i < kRounds; ++i) round();
  const double allocations = static_cast<double>(g_allocations.load() - before);
  // Besides one buffer per batch, each round's co_spawn costs the runner's own allocations;
  // they are counted per round below, not per record.
  return {(allocations - static_cast<double>(batches)) / (kRounds * kItems), allocations / static_cast<double>(batches)};
}

// Keeps each benchmark's time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        rates_[run.benchmark_name()] = run.counters.count("bytes_per_second") ? double(run.counters.at("bytes_per_second")) : 0;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const char* label, const std::string& args) {
      const std::string ours = "BM_SinkToBatch/" + args;
      const std::string base = "BM_Memcpy/" + args;
      const std::string same = "BM_MemcpySameFootprint/" + args;
      if (!times_.count(ours) || !times_.count(base) || times_[base] == 0) return;
      std::printf("%s: sink + batch / memcpy = %.2f (CPU time); sink + batch %.2f GB/s, memcpy %.2f GB/s\n", label,
                  times_[ours] / times_[base], rates_[ours] / 1e9, rates_[base] / 1e9);
      if (!times_.count(same) || times_[same] == 0) return;
      std::printf("%s: sink + batch / memcpy into the same footprint = %.2f (CPU time); memcpy %.2f GB/s\n", label,
                  times_[ours] / times_[same], rates_[same] / 1e9);
    };
    ratio("PCM 7680 B", std::to_string(kPcm) + "/7680");
    ratio("video 64 KiB", std::to_string(kVideo) + "/65536");
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> rates_;
};

}  // namespace

BENCHMARK(BM_SinkToBatch)->Args({kPcm, 1920 * 4})->Args({kVideo, 64 * 1024});
BENCHMARK(BM_Memcpy)->Args({kPcm, 1920 * 4})->Args({kVideo, 64 * 1024});
BENCHMARK(BM_MemcpySameFootprint)->Args({kPcm, 1920 * 4})->Args({kVideo, 64 * 1024});

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const AllocationCount pcm = count_pcm_allocations();
  const AllocationCount video = count_video_allocations();
  std::printf("allocations after warm-up, PCM via audio_process: %.3f per record beside %.2f per batch\n", pcm.per_record,
              pcm.per_batch);
  std::printf("allocations after warm-up, frames via on_video_async: %.3f per record beside %.2f per batch\n",
              video.per_record, video.per_batch);
  return 0;
}
