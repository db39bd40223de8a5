/*
 * Maps the RTP SSRC of a buffered stream to its audio format and decodes AAC-LC access units to
 * interleaved floats. audio_ssrc_from narrows the raw number to a known format, and the tables
 * after it give that format's name, rate, channel count and ALAC depth. AacDecoder::create turns a
 * rate and a channel count into a codec configuration and opens a decoder with it; decode then
 * takes one access unit per call and refuses a frame whose channel count differs.
 */
#include "codec/aac.hpp"

#include <algorithm>

#include "codec/av_decoder.hpp"
#include "codec/mirror_aac.hpp"

namespace tidewheel::codec {

AudioSsrc audio_ssrc_from(std::uint32_t ssrc) {
  // The enum has a fixed 32-bit underlying type, so casting an unlisted number is well defined and
  // matches no case; 0x18000000, for one, comes back as None.
  switch (static_cast<AudioSsrc>(ssrc)) {
    case AudioSsrc::Alac44100S16Stereo:
    case AudioSsrc::Alac48000S24Stereo:
    case AudioSsrc::Aac44100F24Stereo:
    case AudioSsrc::Aac48000F24Stereo:
    case AudioSsrc::Aac48000F24Surround51:
    case AudioSsrc::Aac48000F24Surround71:
      return static_cast<AudioSsrc>(ssrc);
    default:
      return AudioSsrc::None;
  }
}

std::string_view debug_string(AudioSsrc ssrc) {
  switch (ssrc) {
    case AudioSsrc::None: return "None";
    case AudioSsrc::Alac44100S16Stereo: return "Alac44100S16Stereo";
    case AudioSsrc::Alac48000S24Stereo: return "Alac48000S24Stereo";
    case AudioSsrc::Aac44100F24Stereo: return "Aac44100F24Stereo";
    case AudioSsrc::Aac48000F24Stereo: return "Aac48000F24Stereo";
    case AudioSsrc::Aac48000F24Surround51: return "Aac48000F24Surround51";
    case AudioSsrc::Aac48000F24Surround71: return "Aac48000F24Surround71";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "None";
}

std::uint32_t source_sample_rate(AudioSsrc ssrc) {
  switch (ssrc) {
    case AudioSsrc::Alac44100S16Stereo:
    case AudioSsrc::Aac44100F24Stereo:
      return 44100;
    case AudioSsrc::Alac48000S24Stereo:
    case AudioSsrc::Aac48000F24Stereo:
    case AudioSsrc::Aac48000F24Surround51:
    case AudioSsrc::Aac48000F24Surround71:
      return 48000;
    case AudioSsrc::None:
      break;
  }
  return 0;
}

std::uint8_t source_channels(AudioSsrc ssrc) {
  switch (ssrc) {
    case AudioSsrc::Aac48000F24Surround51: return 6;
    case AudioSsrc::Aac48000F24Surround71: return 8;
    case AudioSsrc::None: return 0;
    default: return 2;
  }
}

std::uint8_t alac_bit_depth(AudioSsrc ssrc) {
  switch (ssrc) {
    case AudioSsrc::Alac44100S16Stereo: return 16;
    case AudioSsrc::Alac48000S24Stereo: return 24;
    default: return 0;
  }
}

std::optional<AacDecoder> AacDecoder::create(std::uint32_t sample_rate, std::uint8_t channels) {
  // The MPEG-4 channel configurations of the layouts the formats name: front
  // centre, stereo, 5.1 and 7.1.
  unsigned configuration = 2;
  // Kept apart from the configuration number because the two differ for 7.1: eight channels are
  // configuration 7. A count without a case, such as 3, keeps the stereo defaults.
  std::uint8_t layout_channels = 2;
  switch (channels) {
    case 1: configuration = 1; layout_channels = 1; break;
    case 6: configuration = 6; layout_channels = 6; break;
    case 8: configuration = 7; layout_channels = 8; break;
    default: break;
  }
  const auto config = aac_lc_config(sample_rate, configuration);
  if (!config) return std::nullopt;
  auto decoder = AvAudioDecoder::open(AV_CODEC_ID_AAC, *config, static_cast<int>(sample_rate), layout_channels);
  if (!decoder) return std::nullopt;
  return AacDecoder(std::move(decoder), layout_channels);
}

AacDecoder::AacDecoder(std::unique_ptr<AvAudioDecoder> decoder, std::uint8_t channels)
    : decoder_(std::move(decoder)), channels_(channels) {}
// Defaulted here because the header only declares AvAudioDecoder, and unique_ptr needs the
// complete type to delete it.
AacDecoder::AacDecoder(AacDecoder&&) noexcept = default;
AacDecoder& AacDecoder::operator=(AacDecoder&&) noexcept = default;
AacDecoder::~AacDecoder() = default;

Result<std::vector<float>> AacDecoder::decode(ByteSpan access_unit) {
  const AVFrame* frame = decoder_->decode(access_unit);
  // Frames at another channel count than the format's would be mixed as the
  // wrong layout downstream.
  if (frame == nullptr || frame_channels(*frame) != channels_) {
    return Err{CodecError{CodecError::UnsupportedFormat{"AAC frame did not decode"}}};
  }
  // A negative sample count is raised to 0, as the cast would make it huge. A stereo frame of 1024
  // samples per channel needs 2048 floats.
  std::vector<float> samples(static_cast<std::size_t>(std::max(frame->nb_samples, 0)) * channels_);
  if (samples.empty() || frame_to_interleaved_float(*frame, samples.data(), samples.size(), false) == 0) {
    return Err{CodecError{CodecError::UnsupportedFormat{"AAC frame did not decode"}}};
  }
  return samples;
}

}  // namespace tidewheel::codec
