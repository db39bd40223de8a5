/*
 * Keeps one process-wide capture behind start, read and stop functions, and wraps these as the
 * CaptureSource that the worker drives. Without QUORVALE_HAVE_PULSE the same functions exist, but
 * starting answers kUnsupported and reading answers -1.
 */
#include "system_audio/qv_audio.h"

#include "system_audio/capture_source.h"

#include <memory>
#include <mutex>
#include <utility>

#ifdef QUORVALE_HAVE_PULSE
#include "system_audio/pulse_capture.h"
#endif

namespace system_audio {

#ifdef QUORVALE_HAVE_PULSE

namespace {
std::mutex capture_mutex;
std::unique_ptr<QVAudioCapture> capture;
}  // namespace

std::int32_t qv_audio_start() {
  auto started = std::make_unique<QVAudioCapture>();
  const std::int32_t status = started->start();
  // A failed start destroys the new object here and leaves a capture that is already running
  // untouched.
  if (status != kRunning) return status;
  // Declared outside the locked block, so a replaced capture closes its connection after the mutex
  // is free.
  std::unique_ptr<QVAudioCapture> earlier;
  {
    std::lock_guard guard(capture_mutex);
    earlier = std::exchange(capture, std::move(started));
  }
  return status;
}

std::int32_t qv_audio_read(float* buffer, std::size_t capacity) {
  // Held during the whole read, so that a stop cannot destroy the capture in the middle of it.
  std::lock_guard guard(capture_mutex);
  return capture ? capture->read(buffer, capacity) : -1;
}

void qv_audio_stop() {
  std::unique_ptr<QVAudioCapture> stopping;
  {
    std::lock_guard guard(capture_mutex);
    stopping = std::move(capture);
  }
  // Closing the server connection takes a few milliseconds, outside the lock.
}

#else

std::int32_t qv_audio_start() { return kUnsupported; }
std::int32_t qv_audio_read(float*, std::size_t) { return -1; }
void qv_audio_stop() {}

#endif

namespace {
class SystemCaptureSource final : public CaptureSource {
 public:
  std::int32_t start() override { return qv_audio_start(); }
  std::int32_t read(float* buffer, std::size_t capacity) override { return qv_audio_read(buffer, capacity); }
  void stop() override { qv_audio_stop(); }
};
}  // namespace

std::shared_ptr<CaptureSource> system_capture_source() { return std::make_shared<SystemCaptureSource>(); }

}  // namespace system_audio
