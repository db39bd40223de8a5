// Ed25519 (RFC 8032): signing keys made from a 32-byte seed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include <openssl/evp.h>

#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

using Ed25519Public = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

class Ed25519Key {
 public:
  // The key of a seed; a pairing handshake error only if OpenSSL fails.
  static Result<Ed25519Key> from_seed(std::span<const std::uint8_t, 32> seed);
  // A key from 32 fresh random bytes.
  static Result<Ed25519Key> generate();

  const SecretArray<32>& seed() const noexcept { return seed_; }
  const Ed25519Public& public_key() const noexcept { return public_key_; }
  Result<Ed25519Signature> sign(ByteSpan message) const;

 private:
  Ed25519Key() = default;
  SecretArray<32> seed_;
  Ed25519Public public_key_{};
  // Loaded once with the seed: loading derives the public key, which costs as much as a
  // signature. Copies share it; OpenSSL only reads it when signing.
  std::shared_ptr<EVP_PKEY> pkey_;
};

// True when the 32 bytes decode to a point of the curve (RFC 8032, 5.1.3).
bool ed25519_public_key_valid(std::span<const std::uint8_t, 32> public_key);

// True when the signature of the message verifies with the public key. A key that
// is not a point of the curve never verifies: decoding the key is part of the check.
bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, ByteSpan message,
                    std::span<const std::uint8_t, 64> signature);

}  // namespace tidewheel::crypto
