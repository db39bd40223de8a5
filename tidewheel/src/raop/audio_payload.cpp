/*
 * Decrypts one audio packet laid out as a 12-byte header, sealed data and an 8-byte nonce tail;
 * short packets and failed authentication give nothing.
 */
#include "raop/audio_payload.hpp"

#include <algorithm>

#include "crypto/chacha20_poly1305.hpp"

namespace tidewheel::raop {

std::optional<Bytes> open_audio_payload(ByteSpan packet, std::span<const std::uint8_t, 32> key) {
  constexpr std::size_t kHeader = 12;
  constexpr std::size_t kNonceTail = 8;
  if (packet.size() < kHeader + kNonceTail) return std::nullopt;
  crypto::ChachaNonce nonce{};
  // The first four nonce bytes stay zero.
  std::copy_n(packet.end() - kNonceTail, kNonceTail, nonce.begin() + 4);
  // Header bytes 4 to 11 are authenticated but not encrypted.
  const ByteSpan aad = packet.subspan(4, 8);
  const ByteSpan sealed = packet.subspan(kHeader, packet.size() - kHeader - kNonceTail);
  auto opened = crypto::chacha20_poly1305_open(key, nonce, aad, sealed);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

}  // namespace tidewheel::raop
