// The buffered stream's formats (named by the RTP SSRC) and its AAC-LC decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::codec {

class AvAudioDecoder;

enum class AudioSsrc : std::uint32_t {
  None = 0,
  Alac44100S16Stereo = 0x0000FACE,
  Alac48000S24Stereo = 0x15000000,
  Aac44100F24Stereo = 0x16000000,
  Aac48000F24Stereo = 0x17000000,
  Aac48000F24Surround51 = 0x27000000,
  Aac48000F24Surround71 = 0x28000000,
};

// Any SSRC outside the table is None.
AudioSsrc audio_ssrc_from(std::uint32_t ssrc);
std::string_view debug_string(AudioSsrc ssrc);
// Source rate and channel count; 0 for None.
std::uint32_t source_sample_rate(AudioSsrc ssrc);
std::uint8_t source_channels(AudioSsrc ssrc);
// Bit depth of the two ALAC formats; 0 for the others.
std::uint8_t alac_bit_depth(AudioSsrc ssrc);

// AAC-LC for a rate and a channel count, configured as 1 channel (front
// centre), 2, 5.1 or 7.1; any other count is taken as stereo. Output is
// interleaved floats in the decoder's channel order.
class AacDecoder {
 public:
  static std::optional<AacDecoder> create(std::uint32_t sample_rate, std::uint8_t channels);

  AacDecoder(AacDecoder&&) noexcept;
  AacDecoder& operator=(AacDecoder&&) noexcept;
  ~AacDecoder();

  // One access unit (1024 frames); a CodecError when it does not decode.
  Result<std::vector<float>> decode(ByteSpan access_unit);

  std::uint8_t channels() const noexcept { return channels_; }

 private:
  AacDecoder(std::unique_ptr<AvAudioDecoder> decoder, std::uint8_t channels);

  std::unique_ptr<AvAudioDecoder> decoder_;
  std::uint8_t channels_;
};

}  // namespace tidewheel::codec
