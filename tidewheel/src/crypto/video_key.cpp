/*
 * Derives a stream's key and IV by hashing two different labels, each with the connection id
 * appended, together with the same secret.
 */
#include "crypto/video_key.hpp"

#include <algorithm>
#include <string>

#include "crypto/hash.hpp"

namespace tidewheel::crypto {

std::array<std::uint8_t, 16> sha512_16(std::string_view label, ByteSpan data) {
  auto digest = sha512({as_bytes(label), data});
  std::array<std::uint8_t, 16> out{};
  std::copy_n(digest.begin(), out.size(), out.begin());
  // The first 16 of these 64 bytes are the key or IV just copied out.
  secure_wipe(digest.data(), digest.size());
  return out;
}

StreamKeyIv derive_stream_key_iv(std::span<const std::uint8_t, 16> secret, std::uint64_t stream_connection_id) {
  const std::string id = std::to_string(stream_connection_id);
  StreamKeyIv out;
  out.key = SecretArray<16>(sha512_16("AirPlayStreamKey" + id, secret));
  out.iv = SecretArray<16>(sha512_16("AirPlayStreamIV" + id, secret));
  return out;
}

}  // namespace tidewheel::crypto
