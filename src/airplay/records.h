#pragma once
// What a media read hands the web client: records framed into one batch.
//   batch  = { u32 little-endian length N, N bytes of record }*
//   record = kind byte, u64 little-endian timestamp, payload   (N = 9 + payload length)

#include <cstdint>
#include <string>

namespace airplay {

enum class AirPlayRecordKind : std::uint8_t {
  avc_config = 1,
  video_frame = 2,
  audio_format = 3,
  pcm = 4,
  source_ended = 5,
  receiver_error = 6,
  hevc_unsupported = 7,
  gap = 8,
};

inline constexpr std::size_t kMaxPayload = 2 * 1024 * 1024;
inline constexpr std::size_t kBatchSoftLimit = 4 * 1024 * 1024;
inline constexpr std::size_t kQueueCapacity = 256;

// The answer of a successful start.
struct ReceiverInfo {
  std::string name;
};

inline constexpr const char* kEndedPrefix = "airplay_ended:";

}  // namespace airplay
