/*
 * Makes audio with ffmpeg, reads its encoded packets back through ffprobe, and turns the results
 * into plain byte and sample vectors. Both programs go through run_command; ffprobe's JSON carries
 * binary data as hex dumps, which parse_hexdump decodes. A failed read gives nullopt or an empty
 * vector, so callers must check.
 */
#include "support/media.hpp"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "support/tools.hpp"

namespace tw_test {

bool ffmpeg(const std::string& args) {
  return run_command("ffmpeg -nostdin -v error -y " + args + " 2>&1").status == 0;
}

std::vector<std::uint8_t> parse_hexdump(std::string_view dump) {
  std::vector<std::uint8_t> out;
  std::size_t start = 0;
  while (start < dump.size()) {
    std::size_t end = dump.find('\n', start);
    if (end == std::string_view::npos) end = dump.size();
    const std::string_view line = dump.substr(start, end - start);
    start = end + 1;
    // The first ": " ends the offset, and the 40 characters after it stop short of the text
    // column, whose letters hex would otherwise take for digits.
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    // Eight groups of four hex digits; the text column follows.
    const auto bytes = hex(line.substr(colon + 2, 40));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::optional<EncodedAudio> read_packets(const std::filesystem::path& file) {
  const auto result = run_command("ffprobe -v error -select_streams a:0 -show_streams -show_packets -show_data -of json '" +
                                  file.string() + "'");
  if (result.status != 0) return std::nullopt;
  const auto json = nlohmann::json::parse(result.output, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  EncodedAudio audio;
  if (json.contains("streams") && !json["streams"].empty() && json["streams"][0].contains("extradata")) {
    audio.extradata = parse_hexdump(json["streams"][0]["extradata"].get<std::string>());
  }
  // A packet without data still adds an empty entry, keeping indexes in step with ffprobe's list.
  for (const auto& packet : json.value("packets", nlohmann::json::array())) {
    audio.packets.push_back(parse_hexdump(packet.value("data", std::string())));
  }
  return audio;
}

std::vector<std::vector<std::uint8_t>> strip_adts(const std::vector<std::vector<std::uint8_t>>& frames) {
  std::vector<std::vector<std::uint8_t>> units;
  for (const auto& f : frames) {
    if (f.size() < 7 || f[0] != 0xFF || (f[1] & 0xF0) != 0xF0) continue;
    // The low bit of the second byte says that no CRC follows: 0xF1 gives 7 bytes, 0xF0 gives 9.
    const std::size_t header = (f[1] & 1) ? 7 : 9;
    if (f.size() > header) units.emplace_back(f.begin() + static_cast<std::ptrdiff_t>(header), f.end());
  }
  return units;
}

std::vector<std::int16_t> read_s16le(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Going through uint8_t stops sign extension from overwriting the high byte: 0x80 0x01 becomes
    // 0x0180, not 0xFF80.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

}  // namespace tw_test
