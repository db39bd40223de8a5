#pragma once
// What a media read hands the web client: records framed into one batch.
//   batch  = { u32 little-endian length N, N bytes of record }*
//   record = kind byte, u64 little-endian timestamp, payload   (N = 9 + payload length)

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace airplay {

enum class AirPlayRecordKind : std::uint8_t {
  avc_config = 1,
  video_frame = 2,
  audio_format = 3,
  pcm = 4,
  source_ended = 5,
  receiver_error = 6,  // part of the format; the bridge never writes it
  hevc_unsupported = 7,
  gap = 8,
};

using Packet = std::vector<std::uint8_t>;

inline constexpr std::size_t kPacketHeader = 9;
inline constexpr std::size_t kMaxPayload = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxAudioSamples = kMaxPayload / sizeof(float);
inline constexpr std::size_t kBatchSoftLimit = 4 * 1024 * 1024;
inline constexpr std::size_t kQueueCapacity = 256;
// Audio may not take the last quarter of the queue: video and configuration need it more.
inline constexpr std::size_t kPcmReserve = kQueueCapacity / 4;

// One packet in a single allocation.
Packet frame_packet(AirPlayRecordKind kind, std::uint64_t timestamp, std::span<const std::uint8_t> payload);
// The same into `packet`, replacing what it held and keeping its memory where it has room.
void frame_packet_into(Packet& packet, AirPlayRecordKind kind, std::uint64_t timestamp,
                       std::span<const std::uint8_t> payload);

// The answer of a successful start.
struct ReceiverInfo {
  std::string name;
};

inline constexpr std::string_view kEndedPrefix = "airplay_ended:";

// Why a session ended. The set is closed; "unknown" stands for "nothing was recorded".
namespace stop_reason {
inline constexpr std::string_view client_stop = "client_stop";
inline constexpr std::string_view watchdog = "watchdog";
inline constexpr std::string_view hevc = "hevc";
inline constexpr std::string_view packet_too_large = "packet_too_large";
inline constexpr std::string_view configuration_overflow = "configuration_overflow";
inline constexpr std::string_view video_queue_stalled = "video_queue_stalled";
inline constexpr std::string_view video_end = "video_end";
inline constexpr std::string_view unknown = "unknown";
}  // namespace stop_reason

}  // namespace airplay
