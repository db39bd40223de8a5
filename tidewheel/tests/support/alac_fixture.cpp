/*
 * Builds an ALAC test stream by having ffmpeg encode sine tones into a CAF file, reading its
 * packets and codec configuration back, then decoding the same file to raw PCM as the reference.
 * The encode has to come first, because everything else derives from that file. A failed ffmpeg
 * run or packet read gives nullopt, never a partial fixture. The RTP helper shares no state with
 * this.
 */
#include "support/alac_fixture.hpp"

#include <fstream>
#include <iterator>

#include "support/media.hpp"

namespace tw_test {
namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Bytes short of a full sample at the end are dropped, and a file that cannot be opened gives an
// empty vector.
std::vector<std::int32_t> read_s32le(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int32_t> samples(bytes.size() / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t v = 0;
    // Runs from the last byte down so the first ends lowest: 00 01 00 00 becomes 256. The cast
    // stops a negative char from spreading its sign bits.
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(bytes[4 * i + static_cast<std::size_t>(k)]);
    samples[i] = static_cast<std::int32_t>(v);
  }
  return samples;
}

}  // namespace

std::optional<AlacFixture> make_alac_fixture(const TempDir& dir, int depth, int channels, double seconds,
                                             std::uint32_t rate) {
  const auto file = dir.path() / ("fixture" + std::to_string(depth) + ".caf");
  const std::string exprs = channels == 1 ? "0.5*sin(2*PI*440*t)" : "0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)";
  const std::string format = depth == 16 ? "-sample_fmt s16p" : "-sample_fmt s32p -bits_per_raw_sample 24";
  if (!ffmpeg("-f lavfi -i \"aevalsrc=exprs='" + exprs + "':s=" + std::to_string(rate) + ":d=" +
              std::to_string(seconds) + "\" -c:a alac " + format + " '" + file.string() + "'")) {
    return std::nullopt;
  }
  auto encoded = read_packets(file);
  // 12 header bytes plus 24 of configuration; the check keeps the fixed offsets below in range, up
  // to be32(x, 32), which reads bytes 32 to 35.
  if (!encoded || encoded->extradata.size() != 36) return std::nullopt;
  const auto& x = encoded->extradata;
  // The ALACSpecificConfig after the 12-byte atom header, as an fmtp line.
  AlacFixture fixture;
  fixture.sample_rate = be32(x, 32);
  fixture.channels = x[21];
  fixture.fmtp = "96 " + std::to_string(be32(x, 12)) + " " + std::to_string(x[16]) + " " + std::to_string(x[17]) + " " +
                 std::to_string(x[18]) + " " + std::to_string(x[19]) + " " + std::to_string(x[20]) + " " +
                 std::to_string(x[21]) + " " + std::to_string((x[22] << 8) | x[23]) + " " + std::to_string(be32(x, 24)) +
                 " " + std::to_string(be32(x, 28)) + " " + std::to_string(be32(x, 32));
  fixture.packets = std::move(encoded->packets);

  const auto raw = dir.path() / "reference.raw";
  if (depth == 16) {
    if (!ffmpeg("-i '" + file.string() + "' -f s16le '" + raw.string() + "'")) return std::nullopt;
    for (const auto v : read_s16le(raw)) fixture.reference.push_back(static_cast<float>(v) / 32768.0f);
  } else {
    if (!ffmpeg("-i '" + file.string() + "' -f s32le '" + raw.string() + "'")) return std::nullopt;
    // The 24-bit sample sits in the upper bits: 0x40000000 >> 8 is 4194304, and divided by 2^23
    // gives 0.5.
    for (const auto v : read_s32le(raw)) fixture.reference.push_back(static_cast<float>(v >> 8) / 8388608.0f);
  }
  const std::size_t per_packet = std::size_t{be32(x, 12)} * static_cast<std::size_t>(fixture.channels);
  std::size_t left = fixture.reference.size();
  for (std::size_t i = 0; i < fixture.packets.size(); ++i) {
    // The last packet may be short: with 8192 samples per packet and 10000 in all, the entries are
    // 8192 and 1808.
    fixture.packet_samples.push_back(std::min(per_packet, left));
    left -= fixture.packet_samples.back();
  }
  return fixture;
}

std::vector<std::uint8_t> rtp_packet(std::uint16_t seq, std::uint32_t timestamp, const std::vector<std::uint8_t>& payload,
                                     std::uint8_t payload_type, std::uint32_t ssrc) {
  std::vector<std::uint8_t> p(12 + payload.size());
  // Version 2 with no padding, extension or CSRC entries, so the header is exactly 12 bytes.
  p[0] = 0x80;
  p[1] = payload_type;
  p[2] = static_cast<std::uint8_t>(seq >> 8);
  p[3] = static_cast<std::uint8_t>(seq);
  for (int i = 0; i < 4; ++i) {
    p[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
    p[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * i));
  }
  std::copy(payload.begin(), payload.end(), p.begin() + 12);
  return p;
}

}  // namespace tw_test
