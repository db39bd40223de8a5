// ChaCha20-Poly1305 (RFC 8439) with a 12-byte nonce and optional associated data.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

inline constexpr std::size_t kChachaTagSize = 16;
using ChachaKey = std::span<const std::uint8_t, 32>;
using ChachaNonce = std::array<std::uint8_t, 12>;

// Ciphertext followed by the 16-byte tag; pairing handshake error
// "ChaCha20 encrypt failed" on failure.
Result<Bytes> chacha20_poly1305_seal(ChachaKey key, const ChachaNonce& nonce, ByteSpan aad, ByteSpan plaintext);

// Plaintext, or "ChaCha20 decrypt failed" (wrong tag, input shorter than a tag).
Result<Bytes> chacha20_poly1305_open(ChachaKey key, const ChachaNonce& nonce, ByteSpan aad, ByteSpan sealed);

}  // namespace tidewheel::crypto
