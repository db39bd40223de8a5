// RTP packets of any shape through the reorder ring of each codec, clear and
// encrypted: the ring never reads or writes outside its slots, and every block
// it releases fits a slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "raop/rtp_ring.hpp"

namespace {

using tidewheel::raop::RaopBuffer;
using tidewheel::raop::RtpKey;

std::optional<RaopBuffer> ring_for(std::uint8_t selector) {
  std::optional<RtpKey> key;
  if (selector & 0x80) key = RtpKey{};
  switch (selector & 0x07) {
    case 0: return RaopBuffer::build("96 L16/44100/2", std::nullopt, key);
    case 1: return RaopBuffer::build("96 L16/8000/7", std::nullopt, key);
    case 2: return RaopBuffer::build("96 AppleLossless", "96 352 0 16 40 10 14 2 255 0 0 44100", key);
    case 3: return RaopBuffer::build("96 AppleLossless", "96 352 0 24 40 10 14 2 255 0 0 48000", key);
    case 4: return RaopBuffer::build("96 AppleLossless", "96 4096 0 16 40 10 14 1 255 0 0 44100", key);
    case 5: return RaopBuffer::build("96 AAC-lc/44100/2", "1024", key);
    default: return RaopBuffer::build("96 AAC-eld/44100/2", "480", key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto ring = ring_for(data[0]);
  if (!ring) std::abort();
  std::size_t at = 1;
  // Each packet: flags byte, 2-byte length, that many bytes (cut at the end).
  while (at + 3 <= size) {
    const std::uint8_t flags = data[at];
    std::size_t length = (std::size_t{data[at + 1]} << 8) | data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    const int result = ring->queue({data + at, length}, (flags & 1) != 0);
    if (result < -1 || result > 1) std::abort();
    at += length;
    if (flags & 2) {
      ring->clear_slots();
      ring->restart_at(static_cast<std::uint16_t>(length));
    }
    if (flags & 4) ring->request_reset();
    while (auto block = ring->dequeue((flags & 8) != 0)) {
      if (block->size() > ring->capacity()) std::abort();
      volatile float sink = 0;
      for (const float v : *block) sink = sink + v;
    }
  }
  return 0;
}
