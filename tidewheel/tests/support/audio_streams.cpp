/*
 * Drives an audio stream from outside and records what comes out of it. A script is serialised
 * into one byte string, written to a file and handed to a Python process, which reports completion
 * by creating a second file. On the receiving side the handler opens one numbered session per
 * stream, and the sessions write into a shared Recording under its mutex. Log capture works
 * separately, through a sink that stays installed on the logger for the life of the process.
 */
#include "support/audio_streams.hpp"

#include <fstream>
#include <map>
#include <thread>

#include <spdlog/sinks/base_sink.h>

#include "support/loopback.hpp"
#include "util/log.hpp"

namespace tw_test {

// Layout of a record: kind byte, then timestamp, SSRC and payload length as 4-byte big-endian
// values, then the payload. The sender relies on this layout, so both sides must change together.
void SenderScript::record(std::uint8_t kind, std::uint32_t timestamp, std::uint32_t ssrc,
                          const std::vector<std::uint8_t>& payload) {
  auto be32 = [this](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  bytes_.push_back(kind);
  be32(timestamp);
  be32(ssrc);
  be32(static_cast<std::uint32_t>(payload.size()));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

void SenderScript::frame(std::uint32_t timestamp, std::uint32_t ssrc, const std::vector<std::uint8_t>& payload) {
  record(0, timestamp, ssrc, payload);
}
void SenderScript::raw(const std::vector<std::uint8_t>& bytes) { record(1, 0, 0, bytes); }
// The sequence number travels in the timestamp field: sequence(7) is 03, 00000007, then eight zero
// bytes.
void SenderScript::sequence(std::uint16_t next) { record(3, next, 0, {}); }
void SenderScript::wait_for(const std::filesystem::path& file) {
  const std::string name = file.string();
  record(2, 0, 0, std::vector<std::uint8_t>(name.begin(), name.end()));
}

AudioSender::AudioSender(const TempDir& dir, const std::string& mode, std::uint16_t port,
                         const std::vector<std::uint8_t>& key, const SenderScript& script, const std::string& bind) {
  // Shared by all senders of the process, so several in one directory get separate frames and done
  // files.
  static std::atomic<int> serial{0};
  const int n = serial++;
  const auto frames = dir.write("frames-" + std::to_string(n), script.bytes());
  done_ = dir.path() / ("done-" + std::to_string(n));
  const std::string command = std::string("python3 ") + TIDEWHEEL_AUDIO_SENDER + " --mode " + mode +
                              " --port " + std::to_string(port) + " --bind " + bind + " --key " + to_hex(key) +
                              " --frames '" + frames.string() + "' --done '" + done_.string() + "'";
  // Nothing is written to this pipe. Holding it open keeps the sender's standard input from
  // ending; pclose in the destructor ends it and waits for the process to exit.
  process_ = popen(command.c_str(), "w");
}

AudioSender::~AudioSender() {
  if (process_ != nullptr) pclose(process_);
}

bool AudioSender::wait_sent(std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(done_)) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look, for a file that appeared during the final sleep or a timeout of zero.
  return std::filesystem::exists(done_);
}

namespace {

class RecordingSession final : public tidewheel::raop::AudioSession {
 public:
  RecordingSession(std::shared_ptr<Recording> r, std::size_t index) : recording_(std::move(r)), index_(index) {
    ++recording_->live_sessions;
  }
  ~RecordingSession() override { --recording_->live_sessions; }
  void audio_process(std::span<const float> samples) override {
    std::size_t call;
    {
      std::lock_guard lock(recording_->mutex);
      call = recording_->blocks[index_];
    }
    // Called without the mutex, so the hook may block or call total_blocks(), which takes the same
    // non-recursive mutex. `call` counts from 0 within the session.
    if (recording_->on_process) recording_->on_process(index_, call);
    std::lock_guard lock(recording_->mutex);
    auto& out = recording_->samples[index_];
    out.insert(out.end(), samples.begin(), samples.end());
    // Raised under the same lock as the samples are appended, so a reader that sees n blocks also
    // finds their samples.
    ++recording_->blocks[index_];
  }

 private:
  std::shared_ptr<Recording> recording_;
  std::size_t index_;
};

}  // namespace

std::unique_ptr<tidewheel::raop::AudioSession> RecordingHandler::audio_init(tidewheel::raop::AudioFormat format) const {
  std::size_t index;
  {
    std::lock_guard lock(recording_->mutex);
    // The three vectors grow together under one lock, which makes this index valid in all of them.
    index = recording_->inits.size();
    recording_->inits.push_back(format);
    recording_->samples.emplace_back();
    recording_->blocks.push_back(0);
  }
  return std::make_unique<RecordingSession>(recording_, index);
}

void RecordingHandler::on_error(const tidewheel::TidewheelError& error) const {
  std::lock_guard lock(recording_->mutex);
  recording_->errors.push_back(error.to_string());
}

struct StreamLog::Lines final : spdlog::sinks::base_sink<std::mutex> {
  // The base class holds its own mutex while logging; readers do not take that one, so the list
  // needs a lock both sides share.
  mutable std::mutex lines_mutex;
  std::vector<std::string> lines;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(lines_mutex);
    lines.emplace_back(msg.payload.begin(), msg.payload.end());
  }
  void flush_() override {}
};

// The sink is added once per logger and stays: changing a logger's sinks while
// a stream thread logs would race. Each capture starts from an empty list.
StreamLog::StreamLog(const std::string& target) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<Lines>> installed;
  std::lock_guard lock(mutex);
  // Null on the first use of a target. Later captures of that target share this list, and starting
  // one empties it for the others too.
  auto& lines = installed[target];
  if (!lines) {
    lines = std::make_shared<Lines>();
    auto logger = tidewheel::log::get(target);
    logger->sinks().push_back(lines);
    logger->set_level(spdlog::level::debug);
  }
  {
    std::lock_guard clear(lines->lines_mutex);
    lines->lines.clear();
  }
  lines_ = lines;
}

// Releases only this capture's share; the static map keeps the sink alive and attached.
StreamLog::~StreamLog() = default;

// Counts matching lines, not occurrences: a line holding the text twice adds one.
std::size_t StreamLog::count(const std::string& text) const {
  std::lock_guard lock(lines_->lines_mutex);
  std::size_t n = 0;
  for (const auto& line : lines_->lines) n += line.find(text) != std::string::npos;
  return n;
}

bool StreamLog::wait_for(const std::string& text, std::chrono::milliseconds timeout, std::size_t times) const {
  return eventually([&] { return count(text) >= times; }, timeout);
}

std::vector<std::uint8_t> test_stream_key() {
  std::vector<std::uint8_t> key(32);
  // The last byte is 0xA0 + 31 * 3 = 253, so no value wraps and all 32 differ.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i * 3);
  return key;
}

}  // namespace tw_test
