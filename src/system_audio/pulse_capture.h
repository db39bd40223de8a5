#pragma once
// What the computer plays, recorded through the sound server (PulseAudio, or PipeWire's Pulse
// server), minus what this application plays. The server mixes every playback stream into the
// device, so a recording of the device would carry our own call audio back to the call. Instead
// each playback stream that is not ours is recorded on its own (a monitor of that one stream), and
// those recordings are mixed here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace system_audio {

struct PulseTimings {
  // For the server to accept us and answer what it plays.
  std::chrono::milliseconds ready_limit{30'000};
  // For the record streams to start.
  std::chrono::milliseconds stream_limit{15'000};
};

class QVAudioCapture {
 public:
  explicit QVAudioCapture(PulseTimings timings = {});
  // Stops recording; returns once the server connection is closed.
  ~QVAudioCapture();
  QVAudioCapture(const QVAudioCapture&) = delete;
  QVAudioCapture& operator=(const QVAudioCapture&) = delete;

  // A StartStatus. Call once.
  std::int32_t start();
  // Copies up to `capacity` interleaved 48 kHz stereo samples; -1 once the server is lost.
  std::int32_t read(float* buffer, std::size_t capacity);
  // Playback streams being recorded right now.
  std::size_t recorded_streams() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace system_audio
