// AAC-LC and AAC-ELD access units without transport framing, decoded through
// libavcodec from an AudioSpecificConfig we build from the stream's rate,
// channel count and frame length. Output keeps the contract of a 16-bit
// decoder: every sample is a multiple of 1/32768.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "tidewheel/bytes.hpp"

namespace tidewheel::codec {

class AvAudioDecoder;

// The MPEG-4 sampling frequency index of a rate; none for rates outside the table.
std::optional<unsigned> sampling_frequency_index(std::uint32_t sample_rate);

// AudioSpecificConfig of AAC-LC (1024-sample frames): 2 bytes.
std::optional<Bytes> aac_lc_config(std::uint32_t sample_rate, unsigned channel_configuration);
// AudioSpecificConfig of ER AAC-ELD without low-delay SBR (480 or 512 samples): 4 bytes.
std::optional<Bytes> aac_eld_config(std::uint32_t sample_rate, unsigned channel_configuration,
                                    std::uint32_t frame_length);

class MirrorAac {
 public:
  static constexpr std::size_t kMaxSamples = 4096;

  // None for a rate outside the table, a channel count other than 1 or 2, a
  // frame length that does not match the object type (LC 1024; ELD 480 or 512),
  // or a configuration libavcodec refuses.
  static std::optional<MirrorAac> create(std::uint32_t sample_rate, std::uint8_t channels, bool eld,
                                         std::uint32_t frames_per_packet);

  MirrorAac(MirrorAac&&) noexcept;
  MirrorAac& operator=(MirrorAac&&) noexcept;
  ~MirrorAac();

  // Decodes one access unit into `out` (interleaved); false when it does not
  // decode or holds more than `capacity` (or 4096) samples. On success
  // `written` is frames × channels.
  bool decode(ByteSpan access_unit, float* out, std::size_t capacity, std::size_t& written);

  const Bytes& config() const noexcept { return config_; }

 private:
  MirrorAac(std::unique_ptr<AvAudioDecoder> decoder, Bytes config);

  std::unique_ptr<AvAudioDecoder> decoder_;
  Bytes config_;
};

}  // namespace tidewheel::codec
