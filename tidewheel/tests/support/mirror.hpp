// The sender's side of a mirroring stream and a video session that records what
// it is given, for the mirroring tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "support/tools.hpp"
#include "tidewheel/raop/video.hpp"

namespace tw_test {

struct SeenPacket {
  std::uint8_t tag = 0;  // PacketKind::Tag
  std::uint16_t code = 0;
  std::uint64_t timestamp = 0;
  std::vector<std::uint8_t> data;
  friend bool operator==(const SeenPacket&, const SeenPacket&) = default;
};

// Shared by the handler, its sessions and the test.
struct VideoLog {
  std::mutex mutex;
  std::vector<SeenPacket> packets;
  std::atomic<int> ends{0};
  std::atomic<int> sessions{0};
  std::atomic<int> released{0};
  // While closed, on_video_async does not complete.
  std::atomic<bool> gate_open{true};
  std::size_t count() {
    std::lock_guard lock(mutex);
    return packets.size();
  }
};

class RecordingSession final : public tidewheel::raop::VideoSession {
 public:
  explicit RecordingSession(std::shared_ptr<VideoLog> log) : log_(std::move(log)) { ++log_->sessions; }
  ~RecordingSession() override { ++log_->released; }
  void on_video(tidewheel::raop::VideoPacket) override {}
  asio::awaitable<void> on_video_async(tidewheel::raop::VideoPacket packet) override;
  void on_video_end() override { ++log_->ends; }

 private:
  std::shared_ptr<VideoLog> log_;
};

class RecordingVideoHandler final : public tidewheel::raop::VideoHandler {
 public:
  std::unique_ptr<tidewheel::raop::VideoSession> video_init() const override {
    return std::make_unique<RecordingSession>(log);
  }
  std::shared_ptr<VideoLog> log = std::make_shared<VideoLog>();
};

// A 128-byte mirroring header.
std::vector<std::uint8_t> mirror_header(std::uint32_t size, std::uint8_t type, std::uint64_t timestamp,
                                        std::uint8_t byte5 = 0);

// AES-128-CTR of the sender: one keystream over everything given to it.
class SenderCipher {
 public:
  SenderCipher(const std::uint8_t* key, const std::uint8_t* iv);
  ~SenderCipher();
  void apply(std::vector<std::uint8_t>& data);

 private:
  void* ctx_;
};

// What a logger wrote, from the moment of construction.
class CapturedLog {
 public:
  explicit CapturedLog(const std::string& target);
  ~CapturedLog();
  std::string text() const;
  bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

 private:
  std::string target_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// An H.264 clip made by ffmpeg (libx264) and read back by ffprobe from its MP4
// container: the avcC record and the samples (length-prefixed NAL units) in
// decoding order.
struct Clip {
  std::vector<std::uint8_t> avcc;
  struct Sample {
    std::int64_t pts = 0;
    bool key = false;
    std::vector<std::uint8_t> data;
  };
  std::vector<Sample> samples;
};
// Empty when ffmpeg or ffprobe failed.
Clip make_clip(const TempDir& dir, int seconds = 3);

}  // namespace tw_test
