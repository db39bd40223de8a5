#pragma once
// The source of the computer's sound that a capture worker drives: start it, drain what it has
// gathered, stop it. Only one worker at a time uses a source.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace system_audio {

// What starting the source answers; the page sees the non-zero ones as
// "system_audio_unavailable_" followed by the number.
enum StartStatus : std::int32_t {
  kRunning = 0,
  // No sound server reachable, none ready within 30 s, or it has no output device.
  kNoServer = 1,
  // A record stream could not be created or attached.
  kNoStream = 2,
  // A record stream did not start within 15 s, or failed while starting.
  kNotStarted = 3,
  // This build has no capture support.
  kUnsupported = 4,
};

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  virtual std::int32_t start() = 0;
  // Interleaved stereo float samples at 48 kHz, up to `capacity`; negative when the capture has
  // failed or is not running.
  virtual std::int32_t read(float* buffer, std::size_t capacity) = 0;
  virtual void stop() = 0;
};

// The computer's own output through the sound server (the qv_audio_* entries).
std::shared_ptr<CaptureSource> system_capture_source();

}  // namespace system_audio
