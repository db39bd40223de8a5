#pragma once
// The capture of the computer's sound as three plain entries around one process-wide capture.
// They are called from one worker thread at a time.

#include <cstddef>
#include <cstdint>

namespace system_audio {

// A StartStatus; blocks for up to 30 s plus 15 s.
std::int32_t qv_audio_start();
// Samples copied (0 to capacity), or -1 when no capture runs or it has failed.
std::int32_t qv_audio_read(float* buffer, std::size_t capacity);
void qv_audio_stop();

}  // namespace system_audio
