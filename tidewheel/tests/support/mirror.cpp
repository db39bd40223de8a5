/*
 * Plays the sender of a mirroring stream and records what the receiver makes of it. Headers from
 * mirror_header and payloads run through one SenderCipher form the stream, while RecordingSession
 * copies each delivered packet into the shared VideoLog. make_clip supplies real H.264 samples,
 * and CapturedLog collects log lines while it exists.
 */
#include "support/mirror.hpp"

#include <openssl/evp.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <sstream>

#include "util/log.hpp"

namespace tw_test {

using namespace std::chrono_literals;

// Polls the gate on a timer instead of blocking, so the executor's thread stays free for other
// work while a test holds the packet back.
asio::awaitable<void> RecordingSession::on_video_async(tidewheel::raop::VideoPacket packet) {
  if (!log_->gate_open) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!log_->gate_open) {
      timer.expires_after(5ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
  SeenPacket seen;
  seen.tag = static_cast<std::uint8_t>(packet.kind.tag());
  seen.code = packet.kind.code();
  seen.timestamp = packet.timestamp;
  seen.data.assign(packet.data.data(), packet.data.data() + packet.data.size());
  // Locked only after the last suspension, since a std::mutex must be released by the thread that
  // took it and a coroutine may resume on another.
  std::lock_guard lock(log_->mutex);
  log_->packets.push_back(std::move(seen));
}

std::vector<std::uint8_t> mirror_header(std::uint32_t size, std::uint8_t type, std::uint64_t timestamp,
                                        std::uint8_t byte5) {
  std::vector<std::uint8_t> h(128, 0);
  // Little-endian: a size of 0x1234 is stored as 34 12 00 00.
  for (int i = 0; i < 4; ++i) h[i] = static_cast<std::uint8_t>(size >> (8 * i));
  h[4] = type;
  h[5] = byte5;
  for (int i = 0; i < 8; ++i) h[8 + i] = static_cast<std::uint8_t>(timestamp >> (8 * i));
  // The rest carries whatever the sender puts there; the receiver ignores it.
  for (std::size_t i = 16; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(0xA0 ^ i);
  return h;
}

SenderCipher::SenderCipher(const std::uint8_t* key, const std::uint8_t* iv) : ctx_(EVP_CIPHER_CTX_new()) {
  EVP_EncryptInit_ex(static_cast<EVP_CIPHER_CTX*>(ctx_), EVP_aes_128_ctr(), nullptr, key, iv);
}
SenderCipher::~SenderCipher() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_)); }
// Encrypts in place. The keystream position carries over between calls, so 10 bytes and then 6 use
// up one 16-byte block; payloads must be given in the order they are sent.
void SenderCipher::apply(std::vector<std::uint8_t>& data) {
  int n = 0;
  EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(ctx_), data.data(), &n, data.data(), static_cast<int>(data.size()));
}

CapturedLog::CapturedLog(const std::string& target)
    : target_(target), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
  auto logger = tidewheel::log::get(target);
  sink_->set_pattern("%l %v");
  logger->sinks().push_back(sink_);
  // Lowers a stricter logger to info so that info lines reach the sink; a debug or trace level is
  // left alone.
  if (logger->level() > spdlog::level::info) logger->set_level(spdlog::level::info);
}
CapturedLog::~CapturedLog() {
  auto logger = tidewheel::log::get(target_);
  auto& sinks = logger->sinks();
  // Removes by pointer, so the logger's other sinks stay.
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}
std::string CapturedLog::text() const {
  std::string out;
  for (const auto& line : sink_->last_formatted()) out += line;
  return out;
}

namespace {

// ffprobe's hex dump: "00000000: 0164 000d ...  ascii" per line.
std::vector<std::uint8_t> from_dump(const std::string& dump) {
  std::vector<std::uint8_t> out;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Hex groups end at the double space before the ASCII column.
    const auto end = line.find("  ", colon + 2);
    // For "00000000: 0164 000d  .d.." the colon is at 8 and the double space at 19, giving " 0164
    // 000d" and then the bytes 01 64 00 0d.
    const std::string hex_part = line.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    std::string digits;
    for (char c : hex_part)
      if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
      out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
  }
  return out;
}

}  // namespace

Clip make_clip(const TempDir& dir, int seconds) {
  Clip clip;
  const auto mp4 = dir.path() / "clip.mp4";
  // -bf 2 allows B-frames, so decoding order and pts order can differ; -g 30 puts key frames at
  // most 30 frames, or one second, apart.
  const auto made = run_command("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=30 -t " +
                                std::to_string(seconds) + " -c:v libx264 -pix_fmt yuv420p -bf 2 -g 30 '" +
                                mp4.string() + "'");
  if (made.status != 0) return clip;
  const auto streams = run_command("ffprobe -v error -select_streams v -show_streams -show_data -of json '" +
                                   mp4.string() + "'");
  const auto packets = run_command("ffprobe -v error -select_streams v -show_packets -show_data -of json '" +
                                   mp4.string() + "'");
  if (streams.status != 0 || packets.status != 0) return clip;
  const auto s = nlohmann::json::parse(streams.output);
  clip.avcc = from_dump(s["streams"][0]["extradata"].get<std::string>());
  const auto listed = nlohmann::json::parse(packets.output);
  for (const auto& p : listed["packets"]) {
    Clip::Sample sample;
    sample.pts = p.value("pts", std::int64_t{0});
    sample.key = p["flags"].get<std::string>().front() == 'K';
    sample.data = from_dump(p["data"].get<std::string>());
    clip.samples.push_back(std::move(sample));
  }
  return clip;
}

}  // namespace tw_test
