// What the realtime and buffered AirPlay 2 audio streams share: the sealed
// payload of an audio packet and the output the application asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tidewheel/bytes.hpp"

namespace tidewheel::raop {

// The receiver builder's output settings: a rate to resample to and a largest
// channel count (0 counts as no limit).
struct AudioOutputConfig {
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint8_t> max_channels;

  std::uint32_t target_rate(std::uint32_t source_rate) const { return sample_rate.value_or(source_rate); }
  std::uint8_t output_channels(std::uint8_t source_channels) const {
    if (!max_channels || *max_channels == 0) return source_channels;
    return *max_channels < source_channels ? *max_channels : source_channels;
  }
};

// An audio packet without its length prefix: RTP version/type/sequence (4),
// timestamp (4), SSRC (4), ChaCha20-Poly1305 ciphertext and tag, then the last 8
// bytes of the nonce (the first 4 are zero). The timestamp and SSRC are the
// associated data. None when the packet is too short or does not authenticate.
std::optional<Bytes> open_audio_payload(ByteSpan packet, std::span<const std::uint8_t, 32> key);

inline std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace tidewheel::raop
