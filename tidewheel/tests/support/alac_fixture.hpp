// An ALAC stream made by Debian's ffmpeg for the RTP tests: its packets, the
// fmtp a sender would announce for it, and ffmpeg's own decode as floats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/tools.hpp"

namespace tw_test {

struct AlacFixture {
  std::string fmtp;
  std::uint32_t sample_rate = 0;
  int channels = 0;
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<float> reference;  // interleaved, the whole stream
  std::vector<std::size_t> packet_samples;  // interleaved samples of each packet
};

// A two-tone signal (440 Hz left, 660 Hz right) of `seconds` at `depth` bits.
std::optional<AlacFixture> make_alac_fixture(const TempDir& dir, int depth, int channels, double seconds,
                                             std::uint32_t rate = 44100);

// RTP packet: version 2, payload type 96, the given sequence number, timestamp
// and SSRC, then the payload.
std::vector<std::uint8_t> rtp_packet(std::uint16_t seq, std::uint32_t timestamp, const std::vector<std::uint8_t>& payload,
                                     std::uint8_t payload_type = 96, std::uint32_t ssrc = 0x1234);

}  // namespace tw_test
