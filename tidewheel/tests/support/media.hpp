// Audio fixtures made in the test with Debian's ffmpeg, and its packets read back
// with ffprobe, so that no encoded file lives in the repository.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw_test {

// Runs "ffmpeg -v error -y <args>"; true when it succeeded.
bool ffmpeg(const std::string& args);

struct EncodedAudio {
  std::vector<std::uint8_t> extradata;
  std::vector<std::vector<std::uint8_t>> packets;
};

// The first audio stream's configuration bytes and packets, as the demuxer gives them.
std::optional<EncodedAudio> read_packets(const std::filesystem::path& file);

// The bytes of ffprobe's hex dump ("00000000: 2000 0000 ...  ascii").
std::vector<std::uint8_t> parse_hexdump(std::string_view dump);

// Raw ADTS frames to bare access units (the 7- or 9-byte header removed).
std::vector<std::vector<std::uint8_t>> strip_adts(const std::vector<std::vector<std::uint8_t>>& frames);

std::vector<std::int16_t> read_s16le(const std::filesystem::path& file);

}  // namespace tw_test
