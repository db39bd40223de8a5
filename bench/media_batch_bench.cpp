// The path a mirrored stream's media takes to the page: the sink frames each item into the
// session's queue, and a read drains the queue into one batch. Measured against a plain memcpy of
// the same payload bytes, in the same run, so the ratio says what the framing and queueing cost.
//
//   build/bench/bench/media_batch_bench --benchmark_counters_tabular=true
#include "airplay/media_queue.h"
#include "airplay/media_sink.h"
#include "airplay/records.h"
#include "airplay/state.h"

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include <cstring>
#include <vector>

namespace {

// Items per round: well under the queue's PCM limit, so nothing is dropped.
constexpr int kItems = 128;

struct Round {
  std::size_t records = 0;
  std::size_t bytes = 0;
};

// One round: kItems items of `payload` bytes through the sink, then drained by reads.
Round sink_round(const airplay::MediaSink& sink, airplay::MediaReceiver& receiver, airplay::AirPlayRecordKind kind,
                 const std::vector<std::uint8_t>& payload) {
  for (int i = 0; i < kItems; ++i) sink.send(kind, static_cast<std::uint64_t>(i), payload);
  Round round;
  while (auto first = receiver.try_receive()) {
    airplay::Packet batch = airplay::drain_batch(std::move(*first), receiver);
    round.bytes += batch.size();
    benchmark::DoNotOptimize(batch.data());
  }
  round.records = kItems;
  return round;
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

void BM_Memcpy(benchmark::State& state) {
  const std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(1)), 0x5a);
  std::vector<std::uint8_t> out(payload.size() * kItems);
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) std::memcpy(out.data() + i * payload.size(), payload.data(), payload.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.SetBytesProcessed(state.iterations() * kItems * static_cast<std::int64_t>(payload.size()));
}

// PCM: one 20 ms block of 48 kHz stereo floats. Video: a 64 KiB frame.
constexpr int kPcm = static_cast<int>(airplay::AirPlayRecordKind::pcm);
constexpr int kVideo = static_cast<int>(airplay::AirPlayRecordKind::video_frame);

}  // namespace

BENCHMARK(BM_SinkToBatch)->Args({kPcm, 1920 * 4})->Args({kVideo, 64 * 1024});
BENCHMARK(BM_Memcpy)->Args({kPcm, 1920 * 4})->Args({kVideo, 64 * 1024});
BENCHMARK_MAIN();
