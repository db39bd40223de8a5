#pragma once
// Where the receiver's media enters the bridge: every item becomes a packet in the session's
// media queue, and what the web client cannot recover from stops the session.

#include "airplay/media_queue.h"
#include "airplay/records.h"
#include "airplay/state.h"

#include <tidewheel/raop/types.hpp>
#include <tidewheel/raop/video.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <span>

namespace airplay {

// Copies are cheap and share everything; each copy keeps the media queue open.
class MediaSink final : public tidewheel::raop::AudioHandler,
                        public tidewheel::raop::AudioSession,
                        public tidewheel::raop::VideoHandler {
 public:
  // `executor` hosts the waits that outlive a callback (a source-ended packet that finds no room).
  MediaSink(MediaSender sender, StopSignal stop, asio::any_io_executor executor,
            std::chrono::milliseconds video_wait = std::chrono::seconds(5));
  MediaSink(const MediaSink&) = default;

  // Queues a packet without waiting, under the size, audio back-off and gap rules.
  void send(AirPlayRecordKind kind, std::uint64_t timestamp, std::span<const std::uint8_t> payload) const;
  // Queues a framed video packet, waiting for room up to the video wait.
  asio::awaitable<void> send_video(Packet packet) const;

  const StopSignal& stop_signal() const { return stop_; }
  const asio::any_io_executor& executor() const { return executor_; }

  // AudioHandler
  std::unique_ptr<tidewheel::raop::AudioSession> audio_init(tidewheel::raop::AudioFormat format) const override;
  // AudioSession
  void audio_process(std::span<const float> samples) override;
  // VideoHandler
  std::unique_ptr<tidewheel::raop::VideoSession> video_init() const override;

 private:
  friend class MediaVideoSession;
  struct PendingGap {
    std::mutex mutex;
    bool pending = false;
  };

  MediaSender sender_;
  std::shared_ptr<PendingGap> gap_;
  StopSignal stop_;
  std::shared_ptr<std::atomic<bool>> video_claim_;
  asio::any_io_executor executor_;
  std::chrono::milliseconds video_wait_;
};

// One mirroring stream. Only the stream that claimed the video path passes anything on.
class MediaVideoSession final : public tidewheel::raop::VideoSession {
 public:
  MediaVideoSession(MediaSink sink, bool active);
  // A stream whose end was never reported still gives the video path back.
  ~MediaVideoSession() override;

  void on_video(tidewheel::raop::VideoPacket packet) override;
  asio::awaitable<void> on_video_async(tidewheel::raop::VideoPacket packet) override;
  void on_video_end() override;

 private:
  void release_claim();

  MediaSink sink_;
  const bool active_;
  bool claim_released_ = false;
};

// Queues the source-ended packet, waiting up to `wait` for room; "video_end" when it cannot.
asio::awaitable<void> send_source_end(MediaSender sender, StopSignal stop, Packet packet, std::chrono::milliseconds wait);

// One read's answer: the first packet's record and every queued one behind it while the batch
// is under its soft limit.
Packet drain_batch(Packet first, MediaReceiver& receiver);

}  // namespace airplay
