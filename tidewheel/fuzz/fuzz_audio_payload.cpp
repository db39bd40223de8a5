// The sealed payload of a realtime datagram or a buffered frame's body: any
// bytes are refused or opened without reading outside the packet, and a packet
// sealed the way a sender seals it opens to exactly its plaintext, also when it
// is cut or one byte of it is changed (then it must not open).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crypto/chacha20_poly1305.hpp"
#include "raop/audio_payload.hpp"

namespace {

using namespace tidewheel;

std::array<std::uint8_t, 32> stream_key() {
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto key = stream_key();
  const ByteSpan input(data, size);
  (void)raop::open_audio_payload(input, key);

  // The first 12 bytes are the RTP header, the next 8 the nonce tail, the rest
  // the frame.
  if (size < 20) return 0;
  crypto::ChachaNonce nonce{};
  std::copy_n(data + 12, 8, nonce.begin() + 4);
  const ByteSpan plaintext = input.subspan(20);
  auto sealed = crypto::chacha20_poly1305_seal(key, nonce, input.subspan(4, 8), plaintext);
  if (!sealed) std::abort();
  Bytes packet(data, data + 12);
  packet.insert(packet.end(), sealed->begin(), sealed->end());
  packet.insert(packet.end(), data + 12, data + 20);
  const auto opened = raop::open_audio_payload(packet, key);
  if (!opened || !std::equal(opened->begin(), opened->end(), plaintext.begin(), plaintext.end())) std::abort();

  const std::size_t at = data[0] % packet.size();
  if (at >= 4) {  // the first four header bytes are not authenticated
    Bytes changed = packet;
    changed[at] ^= static_cast<std::uint8_t>(data[1] | 1);
    if (raop::open_audio_payload(changed, key)) std::abort();
  }
  const Bytes cut(packet.begin(), packet.end() - 1);
  if (raop::open_audio_payload(cut, key)) std::abort();
  return 0;
}
