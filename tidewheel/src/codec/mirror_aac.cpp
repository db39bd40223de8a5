/*
 * Builds the AudioSpecificConfig bit by bit from rate, channels and frame length, opens a
 * libavcodec AAC decoder with it, and decodes access units to floats on the 16-bit grid. Creation
 * checks the parameters first, so a MirrorAac that was created holds an opened decoder. A
 * moved-from one has none and must not decode.
 */
#include "codec/mirror_aac.hpp"

#include <array>

#include "codec/av_decoder.hpp"

namespace tidewheel::codec {
namespace {

// Writes fields most significant bit first and pads the last byte with zeros.
class BitWriter {
 public:
  // Takes only the low `bits` bits of the value, so callers check ranges first. A new zero byte is
  // added when the previous one is full, which is also what pads the last byte.
  void put(std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (used_ % 8));
      ++used_;
    }
  }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
  std::size_t used_ = 0;
};

constexpr std::array<std::uint32_t, 12> kSamplingFrequencies = {96000, 88200, 64000, 48000, 44100, 32000,
                                                                24000, 22050, 16000, 12000, 11025, 8000};

}  // namespace

// The position in the table is itself the index written to the configuration, so the order of the
// entries matters: 44100 gives 4.
std::optional<unsigned> sampling_frequency_index(std::uint32_t sample_rate) {
  for (unsigned i = 0; i < kSamplingFrequencies.size(); ++i) {
    if (kSamplingFrequencies[i] == sample_rate) return i;
  }
  return std::nullopt;
}

std::optional<Bytes> aac_lc_config(std::uint32_t sample_rate, unsigned channel_configuration) {
  const auto index = sampling_frequency_index(sample_rate);
  // The channel field is four bits wide; without this check 16 would be written as 0.
  if (!index || channel_configuration > 15) return std::nullopt;
  // For 44100 Hz stereo the bits are 00010 0100 0010 000, giving the bytes 0x12 0x10.
  BitWriter w;
  w.put(2, 5);  // AAC LC
  w.put(*index, 4);
  w.put(channel_configuration, 4);
  w.put(0, 1);  // 1024-sample frames
  w.put(0, 1);  // no core coder
  w.put(0, 1);  // no extension
  return w.take();
}

std::optional<Bytes> aac_eld_config(std::uint32_t sample_rate, unsigned channel_configuration,
                                    std::uint32_t frame_length) {
  const auto index = sampling_frequency_index(sample_rate);
  if (!index || channel_configuration > 15 || (frame_length != 480 && frame_length != 512)) return std::nullopt;
  // The fields add up to 30 bits, so two padding bits complete the fourth byte. 44100 Hz stereo
  // with 480 samples gives 0xF8 0xE8 0x50 0x00.
  BitWriter w;
  w.put(31, 5);  // escape to the extended object type
  w.put(7, 6);   // 32 + 7 = ER AAC ELD
  w.put(*index, 4);
  w.put(channel_configuration, 4);
  w.put(frame_length == 480 ? 1 : 0, 1);
  w.put(0, 3);  // section, scale factor and spectral data resilience
  w.put(0, 1);  // no low-delay SBR
  w.put(0, 4);  // extension list terminator
  w.put(0, 2);  // epConfig
  return w.take();
}

std::optional<MirrorAac> MirrorAac::create(std::uint32_t sample_rate, std::uint8_t channels, bool eld,
                                           std::uint32_t frames_per_packet) {
  if (!sampling_frequency_index(sample_rate)) return std::nullopt;
  if (channels != 1 && channels != 2) return std::nullopt;
  std::optional<Bytes> config;
  if (eld) {
    if (frames_per_packet != 480 && frames_per_packet != 512) return std::nullopt;
    config = aac_eld_config(sample_rate, channels, frames_per_packet);
  } else {
    if (frames_per_packet != 1024) return std::nullopt;
    config = aac_lc_config(sample_rate, channels);
  }
  if (!config) return std::nullopt;
  auto decoder = AvAudioDecoder::open(AV_CODEC_ID_AAC, *config, static_cast<int>(sample_rate), channels);
  if (!decoder) return std::nullopt;
  // The decoder made its own copy of the configuration when it was opened, so the bytes can be
  // moved.
  return MirrorAac(std::move(decoder), std::move(*config));
}

MirrorAac::MirrorAac(std::unique_ptr<AvAudioDecoder> decoder, Bytes config)
    : decoder_(std::move(decoder)), config_(std::move(config)) {}
// Defaulted here because the header only forward-declares AvAudioDecoder, and unique_ptr needs the
// complete type to delete it.
MirrorAac::MirrorAac(MirrorAac&&) noexcept = default;
MirrorAac& MirrorAac::operator=(MirrorAac&&) noexcept = default;
MirrorAac::~MirrorAac() = default;

bool MirrorAac::decode(ByteSpan access_unit, float* out, std::size_t capacity, std::size_t& written) {
  written = 0;
  const AVFrame* frame = decoder_->decode(access_unit);
  if (frame == nullptr) return false;
  // The frame belongs to the decoder and lasts until its next call, so the samples are copied out
  // now.
  const std::size_t n = frame_to_interleaved_float(*frame, out, std::min(capacity, kMaxSamples), true);
  if (n == 0) return false;
  written = n;
  return true;
}

}  // namespace tidewheel::codec
