// The sink and queue rules: what each callback queues, what it drops, and which stop reason it
// raises, read back through an independent batch reader.
#include "batch_reader.h"

#include "airplay/media_queue.h"
#include "airplay/media_sink.h"
#include "airplay/wakeup.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using airplay::AirPlayRecordKind;
using airplay::Packet;
using airplay_test::Record;
namespace tw = tidewheel::raop;

constexpr std::size_t MiB2 = 2 * 1024 * 1024;

tw::VideoPacket video(tw::PacketKind kind, std::size_t size, std::uint64_t timestamp = 0x1122334455667788ULL,
                      std::uint8_t fill = 0xAB) {
  return tw::VideoPacket{tidewheel::SharedBytes(tidewheel::Bytes(size, fill)), timestamp, kind};
}

// One session's sink over a fresh queue; the test plays the reader.
struct Bridge {
  // The wait bounds how long the sink holds a video packet for a free place. Tests shorten it to
  // see the wait run out and lengthen it when another thread is to end the wait.
  explicit Bridge(std::chrono::milliseconds video_wait = 100ms) {
    auto [sender, receiver] = airplay::make_media_queue();
    reader.emplace(std::move(receiver));
    // The sink takes over the only sender, while the stop signal is shared: a reason raised inside
    // the sink is visible through the bridge's own copy.
    sink = std::make_shared<airplay::MediaSink>(std::move(sender), stop, io.get_executor(), video_wait);
  }

  // Places taken by markers the tests can tell apart from what they check.
  void fill(std::size_t count) {
    // Each marker is a packet without payload and takes one place. The queue has 256 places by
    // default, so fill(256) leaves no room.
    for (std::size_t i = 0; i < count; ++i) sink->send(AirPlayRecordKind::receiver_error, i, {});
  }
  // Takes what is queued now without waiting, so whatever a coroutine still has to queue must have
  // run before this call.
  std::vector<Record> drain() {
    std::vector<Record> out;
    while (auto p = reader->try_receive()) out.push_back(airplay_test::read_packet(*p));
    return out;
  }
  // Empties the whole queue, markers included, but returns only the other records. Tests that fill
  // the queue use it to see just what the sink added.
  std::vector<Record> drain_unmarked() {
    std::vector<Record> out;
    for (auto& r : drain())
      if (r.kind != static_cast<std::uint8_t>(AirPlayRecordKind::receiver_error)) out.push_back(std::move(r));
    return out;
  }
  // Runs a coroutine (and whatever it leaves behind) to completion.
  void run(asio::awaitable<void> work) {
    // run() returns once no work is left, which includes work the coroutine started on the same
    // context. The context then counts as stopped, and without restart() a second call would
    // return at once and run nothing.
    asio::co_spawn(io, std::move(work), asio::detached);
    io.run();
    io.restart();
  }
  std::string reason() const { return std::string(stop.reason()); }

  // Declared before the sink, so it is destroyed after it: the sink was given this context's
  // executor.
  asio::io_context io;
  airplay::StopSignal stop;
  std::optional<airplay::MediaReceiver> reader;
  std::shared_ptr<airplay::MediaSink> sink;
};

TEST(MediaSink, AudioFormatPacketIsByteExact) {
  Bridge b;
  auto session = b.sink->audio_init(tw::AudioFormat{tw::AudioCodec::Pcm, 32, 2, 48000});
  ASSERT_NE(session, nullptr);
  auto packet = b.reader->try_receive();
  ASSERT_TRUE(packet);
  // Kind 3, eight timestamp bytes of zero, then the rate 48000, which is 0x0000BB80 and goes out
  // lowest byte first as 80 BB 00 00, and last the channel count 2.
  const Packet expected{0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xBB, 0x00, 0x00, 0x02};
  EXPECT_EQ(*packet, expected);
}

TEST(MediaSink, PcmIsLittleEndianFloatsInOrder) {
  Bridge b;
  auto session = b.sink->audio_init(tw::AudioFormat{tw::AudioCodec::Pcm, 32, 2, 48000});
  const float samples[] = {1.0f, -2.5f};
  session->audio_process(samples);
  auto records = b.drain();
  // The first record is the format packet that audio_init queued; the samples follow in the
  // second.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].kind, 4);
  EXPECT_EQ(records[1].timestamp, 0u);
  // 1.0f is 0x3F800000 and -2.5f is 0xC0200000, each written lowest byte first.
  const std::vector<std::uint8_t> expected{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0};
  EXPECT_EQ(records[1].payload, expected);
}

struct SizeCase {
  const char* name;
  std::function<void(Bridge&)> act;
  std::optional<std::size_t> queued_length;  // none: nothing queued
  const char* reason;
};

// The limit counts the payload alone, without the 9 bytes of kind and timestamp. 524288 floats of
// 4 bytes are 2097152 bytes, exactly 2 MiB, and are queued with length 2097161; one float more is
// refused and ends the session. An empty block is no error and is queued as a bare 9-byte packet.
TEST(MediaSink, SizeLimits) {
  const std::vector<SizeCase> cases = {
      {"frame payload of exactly 2 MiB", [](Bridge& b) { b.sink->send(AirPlayRecordKind::video_frame, 7, Packet(MiB2)); },
       MiB2 + 9, "unknown"},
      {"frame payload one byte over", [](Bridge& b) { b.sink->send(AirPlayRecordKind::video_frame, 7, Packet(MiB2 + 1)); },
       std::nullopt, "packet_too_large"},
      {"audio block of 524288 samples", [](Bridge& b) { b.sink->audio_process(std::vector<float>(524288)); }, MiB2 + 9,
       "unknown"},
      {"audio block of 524289 samples", [](Bridge& b) { b.sink->audio_process(std::vector<float>(524289)); },
       std::nullopt, "packet_too_large"},
      {"empty audio block", [](Bridge& b) { b.sink->audio_process({}); }, 9, "unknown"},
      {"mirroring frame one byte over",
       [](Bridge& b) {
         auto session = b.sink->video_init();
         b.run(session->on_video_async(video(tw::PacketKind::payload(), MiB2 + 1)));
       },
       std::nullopt, "packet_too_large"},
      {"mirroring frame of exactly 2 MiB",
       [](Bridge& b) {
         auto session = b.sink->video_init();
         b.run(session->on_video_async(video(tw::PacketKind::payload(), MiB2)));
       },
       MiB2 + 9, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge b;
    c.act(b);
    auto records = b.drain();
    if (c.queued_length) {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].length, *c.queued_length);
    } else {
      EXPECT_TRUE(records.empty());
    }
    // "unknown" is what the signal answers while no reason has been raised, so here it means that
    // the session goes on.
    EXPECT_EQ(b.reason(), c.reason);
  }
}

TEST(MediaSink, PcmGivesWayWhenAQuarterOrLessIsFree) {
  // Of 256 places a quarter is 64. With 191 taken, 65 are free and the block is queued; with 192
  // taken, exactly 64 are free and it is dropped.
  for (const auto& [taken, queued] : std::vector<std::pair<std::size_t, bool>>{{0, true}, {191, true}, {192, false}, {255, false}}) {
    SCOPED_TRACE(testing::Message() << taken << " places taken");
    Bridge b;
    b.fill(taken);
    b.sink->audio_process(std::vector<float>(4));
    // In the last case this frame takes the one place left. A gap owed for the dropped audio would
    // show up as a kind 8 record in front of it.
    b.sink->send(AirPlayRecordKind::video_frame, 1, {});  // no gap is left behind by a dropped block
    auto records = b.drain_unmarked();
    std::vector<std::uint8_t> kinds;
    for (auto& r : records) kinds.push_back(r.kind);
    const std::vector<std::uint8_t> expected = queued ? std::vector<std::uint8_t>{4, 2} : std::vector<std::uint8_t>{2};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(b.reason(), "unknown");
  }
}

// Audio blocks and frames may be dropped with the session going on, but a configuration that finds
// no place on these paths ends it. Nothing is queued in either case.
TEST(MediaSink, ConfigurationThatFindsTheQueueFullStopsTheSession) {
  const std::vector<std::pair<const char*, std::function<void(Bridge&)>>> cases = {
      {"audio format", [](Bridge& b) { b.sink->audio_init(tw::AudioFormat{tw::AudioCodec::Pcm, 32, 2, 48000}); }},
      {"H.264 configuration on the synchronous path",
       [](Bridge& b) { b.sink->video_init()->on_video(video(tw::PacketKind::avcc(), 40)); }},
  };
  for (const auto& [name, act] : cases) {
    SCOPED_TRACE(name);
    Bridge b;
    b.fill(256);
    act(b);
    EXPECT_EQ(b.reason(), "configuration_overflow");
    EXPECT_TRUE(b.drain_unmarked().empty());
  }
}

TEST(MediaSink, AFrameDroppedBehindItsGapOwesAnotherGap) {
  Bridge b;
  auto session = b.sink->video_init();
  b.fill(256);
  session->on_video(video(tw::PacketKind::payload(), 10, 1));  // dropped: a gap is owed
  b.reader->try_receive();                                     // one place: the gap fits, its frame does not
  // The single free place goes to the owed gap, so frame 2 is dropped in turn. That loss comes
  // after the gap already queued and needs a gap of its own.
  session->on_video(video(tw::PacketKind::payload(), 10, 2));
  EXPECT_EQ(b.reason(), "unknown");
  auto middle = b.drain_unmarked();
  // Only the gap got in: neither frame 1 nor frame 2 is there.
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_EQ(middle[0].kind, 8);
  session->on_video(video(tw::PacketKind::payload(), 10, 3));
  // With the queue empty both fit, the second gap first and then frame 3.
  auto records = b.drain();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, 8);
  EXPECT_EQ(records[1].timestamp, 3u);
}

TEST(MediaSink, AGapPrecedesTheFirstPacketThatFits) {
  Bridge b;
  auto session = b.sink->video_init();
  b.fill(256);
  session->on_video(video(tw::PacketKind::payload(), 10, 1));  // dropped
  session->on_video(video(tw::PacketKind::payload(), 10, 2));  // still no room: the gap stays owed
  EXPECT_EQ(b.reason(), "unknown");
  // Throws away the 256 markers, so the next frame finds room for both the gap and itself.
  b.drain();
  session->on_video(video(tw::PacketKind::payload(), 10, 3));
  auto records = b.drain();
  // Two frames were lost in a row, yet a single gap stands for both. It is a bare 9-byte packet
  // with timestamp 0, and the frame behind it keeps its own timestamp.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, 8);
  EXPECT_EQ(records[0].length, 9u);
  EXPECT_EQ(records[0].timestamp, 0u);
  EXPECT_EQ(records[1].kind, 2);
  EXPECT_EQ(records[1].timestamp, 3u);
}

TEST(MediaSink, ConfigurationBehindAnOwedGapThatCannotBeQueuedStopsTheSession) {
  Bridge b;
  auto session = b.sink->video_init();
  b.fill(256);
  session->on_video(video(tw::PacketKind::payload(), 10));
  // The configuration is audio while the loss before it was video: the gap still owed does not
  // change the outcome, and the full queue ends the session.
  b.sink->audio_init(tw::AudioFormat{tw::AudioCodec::Pcm, 32, 2, 48000});
  EXPECT_EQ(b.reason(), "configuration_overflow");
}

// Both paths pass on kinds 1 and 2 with timestamp and payload untouched and ignore the plist and
// other kinds without a reason. They differ for hvcc: each raises "hevc", but only the synchronous
// path also queues a packet, of kind 7.
TEST(MediaVideoSession, PacketKinds) {
  struct Case {
    tw::PacketKind kind;
    std::optional<std::uint8_t> async_kind;  // what on_video_async queues
    std::optional<std::uint8_t> sync_kind;   // what on_video queues
    const char* reason;
  };
  const std::vector<Case> cases = {
      {tw::PacketKind::avcc(), 1, 1, "unknown"},
      {tw::PacketKind::payload(), 2, 2, "unknown"},
      {tw::PacketKind::hvcc(), std::nullopt, 7, "hevc"},
      {tw::PacketKind::plist(), std::nullopt, std::nullopt, "unknown"},
      {tw::PacketKind::other(9), std::nullopt, std::nullopt, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tw::debug_string(c.kind));
    for (bool async : {true, false}) {
      SCOPED_TRACE(async ? "on_video_async" : "on_video");
      // A fresh bridge for every combination, because the first reason raised sticks and would
      // hide the result of the next one.
      Bridge b;
      auto session = b.sink->video_init();
      // The timestamp needs five bytes, so cutting it to 32 bits would be noticed.
      auto packet = video(c.kind, 12, 0xDEADBEEF01ULL, 0x5A);
      if (async) b.run(session->on_video_async(packet));
      else session->on_video(packet);
      auto records = b.drain();
      const auto expected = async ? c.async_kind : c.sync_kind;
      if (!expected) {
        EXPECT_TRUE(records.empty());
      } else {
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].kind, *expected);
        // The kind 7 packet only announces the condition: neither the payload nor the timestamp of
        // the source packet goes with it.
        if (*expected == 7) {
          EXPECT_EQ(records[0].length, 9u);
          EXPECT_EQ(records[0].timestamp, 0u);
        } else {
          EXPECT_EQ(records[0].timestamp, 0xDEADBEEF01ULL);
          EXPECT_EQ(records[0].payload, std::vector<std::uint8_t>(12, 0x5A));
        }
      }
      EXPECT_EQ(b.reason(), c.reason);
    }
  }
}

TEST(MediaVideoSession, AFrameWaitsForRoomInsteadOfBeingLost) {
  // The wait is far longer than the 20 ms after which the thread frees a place, so the frame gets
  // in because of that place and not by luck of timing.
  Bridge b(5s);
  auto session = b.sink->video_init();
  b.fill(256);
  std::jthread reader([&b] {
    std::this_thread::sleep_for(20ms);
    b.reader->try_receive();
  });
  b.run(session->on_video_async(video(tw::PacketKind::payload(), 10, 42)));
  auto records = b.drain_unmarked();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].timestamp, 42u);
  EXPECT_EQ(b.reason(), "unknown");
}

// On the asynchronous path a configuration waits like a frame does, and when the wait runs out it
// raises the same reason, not the "configuration_overflow" of the synchronous path.
TEST(MediaVideoSession, AFrameThatFindsNoRoomInTimeStopsTheSession) {
  for (auto kind : {tw::PacketKind::payload(), tw::PacketKind::avcc()}) {
    SCOPED_TRACE(tw::debug_string(kind));
    Bridge b(50ms);
    auto session = b.sink->video_init();
    b.fill(256);
    b.run(session->on_video_async(video(kind, 10)));
    EXPECT_EQ(b.reason(), "video_queue_stalled");
    EXPECT_TRUE(b.drain_unmarked().empty());
  }
}

TEST(MediaVideoSession, AFrameForAQueueWithoutReaderStopsTheSession) {
  Bridge b(5s);
  auto session = b.sink->video_init();
  b.fill(256);
  std::jthread reader([&b] {
    std::this_thread::sleep_for(20ms);
    // Destroying the receiver closes the queue while the frame waits for room. The reason is the
    // same as for a wait that ran out, and the queue cannot be drained afterwards because its
    // reader is gone.
    b.reader.reset();
  });
  b.run(session->on_video_async(video(tw::PacketKind::payload(), 10)));
  EXPECT_EQ(b.reason(), "video_queue_stalled");
}

TEST(MediaVideoSession, SourceEnded) {
  struct Case {
    const char* name;
    std::size_t taken;
    bool free_one_later;
    bool delivered;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"room at once", 0, false, true, "unknown"},
      {"full, a place frees within the wait", 256, true, true, "unknown"},
      {"full for the whole wait", 256, false, false, "video_end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Where a place is to come free the wait is 5 s, so that the place arrives well within it;
    // where none does, 50 ms keep the test short.
    Bridge b(c.free_one_later ? 5s : 50ms);
    auto session = b.sink->video_init();
    b.fill(c.taken);
    // The call itself is synchronous and returns before a full queue has room. What remains of the
    // wait runs on the bridge's context, which is why the test runs it below.
    session->on_video_end();
    std::jthread reader;
    if (c.free_one_later) {
      reader = std::jthread([&b] {
        std::this_thread::sleep_for(20ms);
        b.reader->try_receive();
      });
    }
    b.io.run();
    // Assigning an empty thread joins the old one, so the reader is no longer used from there when
    // the drain begins.
    reader = {};
    auto records = b.drain_unmarked();
    EXPECT_EQ(records.size(), c.delivered ? 1u : 0u);
    if (!records.empty()) {
      EXPECT_EQ(records[0].kind, 5);
      EXPECT_EQ(records[0].length, 9u);
    }
    // An end that could not be delivered as a packet becomes the stop reason "video_end", so the
    // page learns of it in one way or the other.
    EXPECT_EQ(b.reason(), c.reason);
  }
}

TEST(MediaVideoSession, OnlyOneStreamAtATimeReachesThePage) {
  Bridge b;
  auto first = b.sink->video_init();
  // A second stream still gets a session that can be called as usual, but it is passed over as
  // long as the first holds the video path.
  auto second = b.sink->video_init();
  b.run(second->on_video_async(video(tw::PacketKind::payload(), 4, 2)));
  second->on_video_end();  // a passed-over stream ending gives nothing back
  auto third = b.sink->video_init();
  // Even a kind that would end the session raises nothing when it comes from a passed-over stream.
  b.run(third->on_video_async(video(tw::PacketKind::hvcc(), 4)));
  EXPECT_TRUE(b.drain().empty());
  EXPECT_EQ(b.reason(), "unknown");

  // The end of the stream that holds the path queues the source-ended packet and frees the path,
  // so the fourth stream claims it. Streams two and three stay passed over, as the claim is made
  // in video_init.
  first->on_video_end();
  auto fourth = b.sink->video_init();
  b.run(fourth->on_video_async(video(tw::PacketKind::payload(), 4, 4)));
  auto records = b.drain();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, 5);
  EXPECT_EQ(records[1].timestamp, 4u);
}

TEST(MediaVideoSession, AStreamThatGoesWithoutAnEndStillGivesTheVideoPathBack) {
  Bridge b;
  auto first = b.sink->video_init();
  // Destroys the session without on_video_end. The path must come free all the same, or the next
  // stream would be ignored.
  first.reset();
  auto next = b.sink->video_init();
  b.run(next->on_video_async(video(tw::PacketKind::payload(), 4, 9)));
  // Just the new frame: a session that goes without an end queues no source-ended packet.
  ASSERT_EQ(b.drain().size(), 1u);
  // And an ended stream going away later does not take a newer stream's claim with it.
  next->on_video_end();
  auto newer = b.sink->video_init();
  // The path belongs to newer by now. If this release cleared the claim without checking whose it
  // is, other would get the path and its frame 10 would appear in the records.
  next.reset();
  auto other = b.sink->video_init();
  b.run(other->on_video_async(video(tw::PacketKind::payload(), 4, 10)));
  b.run(newer->on_video_async(video(tw::PacketKind::payload(), 4, 11)));
  auto records = b.drain_unmarked();
  ASSERT_EQ(records.size(), 2u);  // the source-ended packet, then newer's frame
  EXPECT_EQ(records[1].timestamp, 11u);
}

TEST(MediaQueue, TheReaderSeesTheEndOnlyOnceEverySenderIsGone) {
  auto [sender, receiver] = airplay::make_media_queue(4);
  // A second sender, so the queue stays open when the first one goes.
  std::optional<airplay::MediaSender> copy(sender);
  Packet p{1, 2, 3};
  ASSERT_EQ(sender.try_send(p), airplay::PushResult::queued);
  {
    // Takes over the original sender and destroys it at the end of the block; only the copy is
    // left then.
    airplay::MediaSender gone = std::move(sender);
  }
  Packet out;
  EXPECT_EQ(receiver.receive_for(1ms, out), airplay::MediaReceiver::Next::packet);
  EXPECT_EQ(out, (Packet{1, 2, 3}));
  // Empty but still open: a sender remains, so the reader is told to try again and not that the
  // stream is over.
  EXPECT_EQ(receiver.receive_for(1ms, out), airplay::MediaReceiver::Next::timed_out);
  copy.reset();
  EXPECT_EQ(receiver.receive_for(1ms, out), airplay::MediaReceiver::Next::closed);
}

TEST(DrainBatch, RecordsAreLengthPrefixedPackets) {
  auto [sender, receiver] = airplay::make_media_queue();
  Packet second = airplay::frame_packet(AirPlayRecordKind::video_frame, 0x0102030405060708ULL, std::vector<std::uint8_t>{9, 8, 7});
  sender.try_send(second);
  // The batch starts with the packet handed in and goes on with what the queue holds. A length
  // counts the packet behind it and not its own four bytes: 9 for the bare header, 9 + 3 = 12 with
  // the payload.
  const auto batch = airplay::drain_batch(airplay::frame_packet(AirPlayRecordKind::source_ended, 0, {}), receiver);
  const std::vector<std::uint8_t> expected{
      9, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0,                    // length 9, kind 5, timestamp 0
      12, 0, 0, 0, 2, 8, 7, 6, 5, 4, 3, 2, 1, 9, 8, 7,  // length 12, kind 2, timestamp, payload
  };
  EXPECT_EQ(batch, expected);
}

// The size is checked between records, so the last record may carry the batch past 4194304 bytes
// but is never split. Two records of 2097152 + 13 bytes come to 4194330, and a third is left in
// the queue.
TEST(DrainBatch, GrowsUntilItReachesFourMiB) {
  struct Case {
    const char* name;
    std::size_t first_payload;
    std::size_t queued_payload;
    std::size_t queued_count;
    std::size_t expected_records;
  };
  const std::vector<Case> cases = {
      {"first packet already 4 MiB", 4 * 1024 * 1024, 10, 3, 1},
      {"two 2 MiB packets reach it", MiB2, MiB2, 3, 2},
      // 209 records of 20013 bytes stay under 4 MiB; the 210th takes the batch past it.
      {"many small packets", 20000, 20000, 255, 210},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [sender, receiver] = airplay::make_media_queue();
    for (std::size_t i = 0; i < c.queued_count; ++i) {
      // Timestamps start at 1 because the packet handed to drain_batch has 0; record i of the
      // batch then has timestamp i.
      Packet p = airplay::frame_packet(AirPlayRecordKind::video_frame, i + 1, Packet(c.queued_payload));
      ASSERT_EQ(sender.try_send(p), airplay::PushResult::queued);
    }
    const auto batch = airplay::drain_batch(airplay::frame_packet(AirPlayRecordKind::video_frame, 0, Packet(c.first_payload)), receiver);
    const auto records = airplay_test::read_batch(batch);
    ASSERT_EQ(records.size(), c.expected_records);
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].timestamp, i) << "in queue order";
    std::size_t left = 0;
    while (receiver.try_receive()) ++left;
    // The first packet did not come from the queue, hence the extra one: in the last case 255 + 1
    // - 210 = 46 packets stay queued.
    EXPECT_EQ(left, c.queued_count + 1 - c.expected_records);
  }
}

TEST(StopSignal, FirstReasonWins) {
  airplay::StopSignal signal;
  EXPECT_EQ(signal.reason(), "unknown");
  // A copy refers to the same state, so a reason raised through either one is seen by both and
  // blocks later ones.
  airplay::StopSignal copy = signal;
  copy.raise("hevc");
  signal.raise("client_stop");
  EXPECT_EQ(signal.reason(), "hevc");
  EXPECT_EQ(copy.reason(), "hevc");
}

TEST(StopSignal, ExactlyOneOfManyRacingReasonsIsKept) {
  const std::vector<std::string_view> reasons = {"client_stop", "watchdog", "hevc", "packet_too_large",
                                                 "configuration_overflow", "video_queue_stalled", "video_end"};
  airplay::StopSignal signal;
  {
    std::vector<std::jthread> threads;
    // The block around the threads joins them at its end, so every raise is over before the reason
    // is read. "unknown" is not in the list, so losing all of them would fail too.
    for (auto r : reasons) threads.emplace_back([signal, r] { signal.raise(r); });
  }
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), signal.reason()), reasons.end());
}

TEST(Wakeup, ANotificationGivenWhileNobodyWaitsIsKeptForTheNextWait) {
  asio::io_context io;
  airplay::Wakeup wakeup;
  std::vector<bool> results;
  // The coroutine reaches its captures through this closure after it has been suspended, so the
  // closure is kept in a variable that outlives both runs.
  auto wait_once = [&]() -> asio::awaitable<void> {
    results.push_back(co_await wakeup.wait_until(airplay::Clock::now() + 20ms));
  };
  wakeup.notify_one();
  asio::co_spawn(io, wait_once(), asio::detached);
  io.run();
  io.restart();
  asio::co_spawn(io, wait_once(), asio::detached);  // the kept notification was used up
  // The second wait finds nothing kept and ends at its deadline after 20 ms with false.
  io.run();
  EXPECT_EQ(results, (std::vector<bool>{true, false}));
}

TEST(Wakeup, AWakeFromAnotherThreadEndsTheWait) {
  asio::io_context io;
  airplay::Wakeup wakeup;
  std::atomic<bool> woken = false;
  // The lambda is passed without being called, so co_spawn keeps the closure alive while the
  // coroutine is suspended.
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { woken = co_await wakeup.wait_until(airplay::Clock::now() + 60s); },
                 asio::detached);
  // notify_all keeps nothing, so it is repeated until the waiter has been there to see it.
  std::jthread waker([&] {
    while (!woken) {
      wakeup.notify_all();
      std::this_thread::sleep_for(1ms);
    }
  });
  io.run();
  EXPECT_TRUE(woken);
}

TEST(Wakeup, ANotificationRacingATimeoutIsNeverLost) {
  // A waiter that keeps timing out at once, and one notification from another thread: the
  // notification must end one of the waits, however it falls against a timeout.
  for (int round = 0; round < 1000; ++round) {
    asio::io_context io;
    airplay::Wakeup wakeup;
    std::atomic<bool> seen = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      const auto give_up = airplay::Clock::now() + 5s;
      while (airplay::Clock::now() < give_up) {
        // The deadline has passed by the time the wait begins, so each wait times out at once
        // unless a notification is there. This makes the collision with a timeout likely.
        if (co_await wakeup.wait_until(airplay::Clock::now())) {
          seen = true;
          co_return;
        }
      }
    }, asio::detached);
    std::jthread notifier([&] {
      // A delay of 0 to 49 microseconds moves the notification across different points of the wait
      // loop from round to round.
      std::this_thread::sleep_for(std::chrono::microseconds(round % 50));
      wakeup.notify_one();
    });
    // Ends when the waiter has seen the notification or after 5 s without it, so a lost one fails
    // the round and does not hang the test.
    io.run();
    ASSERT_TRUE(seen) << "round " << round;
  }
}

}  // namespace
