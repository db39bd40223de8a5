#pragma once
// Reads batches the way the web client does, from the byte layout alone, so the tests do not
// trust the writer to check itself.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace airplay_test {

struct Record {
  std::uint8_t kind;
  std::uint64_t timestamp;
  std::vector<std::uint8_t> payload;
  std::size_t length;  // what the record's length field said
};

inline std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

inline std::vector<Record> read_batch(std::span<const std::uint8_t> batch) {
  std::vector<Record> records;
  std::size_t at = 0;
  while (at < batch.size()) {
    if (batch.size() - at < 4) throw std::runtime_error("truncated length");
    const auto length = static_cast<std::size_t>(read_le(batch, at, 4));
    at += 4;
    if (length < 9 || batch.size() - at < length) throw std::runtime_error("truncated record");
    Record r{batch[at], read_le(batch, at + 1, 8), {batch.begin() + at + 9, batch.begin() + at + length}, length};
    records.push_back(std::move(r));
    at += length;
  }
  return records;
}

// A single packet as queued (no length field in front).
inline Record read_packet(std::span<const std::uint8_t> packet) {
  if (packet.size() < 9) throw std::runtime_error("short packet");
  return Record{packet[0], read_le(packet, 1, 8), {packet.begin() + 9, packet.end()}, packet.size()};
}

}  // namespace airplay_test
