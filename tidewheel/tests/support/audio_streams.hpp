// Helpers for the audio stream tests: the independent test sender (a Python
// process sealing frames with python3-cryptography), an application handler
// that records what it is given, and a capture of a module's log lines.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "support/tools.hpp"
#include "tidewheel/raop/types.hpp"

namespace tw_test {

using namespace std::chrono_literals;

// The records the sender works through, in order.
class SenderScript {
 public:
  // A frame the sender seals with the stream key.
  void frame(std::uint32_t timestamp, std::uint32_t ssrc, const std::vector<std::uint8_t>& payload);
  // Bytes sent as they are: a datagram, or raw bytes on the TCP connection.
  void raw(const std::vector<std::uint8_t>& bytes);
  // The next frame carries this sequence number; the ones after it count on.
  void sequence(std::uint16_t next);
  // The sender waits here until the file exists.
  void wait_for(const std::filesystem::path& file);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void record(std::uint8_t kind, std::uint32_t timestamp, std::uint32_t ssrc, const std::vector<std::uint8_t>& payload);
  std::vector<std::uint8_t> bytes_;
};

class AudioSender {
 public:
  AudioSender(const TempDir& dir, const std::string& mode, std::uint16_t port, const std::vector<std::uint8_t>& key,
              const SenderScript& script, const std::string& bind = "127.0.0.1");
  ~AudioSender();  // closes the sender's standard input: it closes its socket and ends
  // True once every record was sent.
  bool wait_sent(std::chrono::milliseconds timeout = 10s) const;

 private:
  FILE* process_ = nullptr;
  std::filesystem::path done_;
};

struct Recording {
  std::mutex mutex;
  std::vector<tidewheel::raop::AudioFormat> inits;
  std::vector<std::vector<float>> samples;      // per session
  std::vector<std::size_t> blocks;              // audio_process calls per session
  std::vector<std::string> errors;
  std::atomic<int> live_sessions{0};
  // Runs inside audio_process, before the samples are recorded.
  std::function<void(std::size_t session, std::size_t call)> on_process;

  std::size_t total_blocks() {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (auto b : blocks) n += b;
    return n;
  }
  std::size_t init_count() {
    std::lock_guard lock(mutex);
    return inits.size();
  }
};

class RecordingHandler final : public tidewheel::raop::AudioHandler {
 public:
  explicit RecordingHandler(std::shared_ptr<Recording> recording) : recording_(std::move(recording)) {}
  std::unique_ptr<tidewheel::raop::AudioSession> audio_init(tidewheel::raop::AudioFormat format) const override;
  void on_error(const tidewheel::TidewheelError& error) const override;

 private:
  std::shared_ptr<Recording> recording_;
};

// Collects the lines one logger writes at debug level and above while it lives.
class StreamLog {
 public:
  explicit StreamLog(const std::string& target);
  ~StreamLog();
  std::size_t count(const std::string& text) const;
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout = 5s, std::size_t times = 1) const;

  struct Lines;

 private:
  std::shared_ptr<Lines> lines_;
};

std::vector<std::uint8_t> test_stream_key();

}  // namespace tw_test
