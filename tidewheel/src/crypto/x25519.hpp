// X25519 (RFC 7748).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include <openssl/evp.h>

#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

using X25519Public = std::array<std::uint8_t, 32>;

class X25519KeyPair {
 public:
  // A key pair of 32 fresh random bytes.
  static Result<X25519KeyPair> generate();
  static Result<X25519KeyPair> from_secret(std::span<const std::uint8_t, 32> secret);

  const X25519Public& public_key() const noexcept { return public_key_; }
  const SecretArray<32>& secret() const noexcept { return secret_; }

  // The shared secret with a peer's public key. An all-zero result (a peer key of
  // small order) is refused with "X25519 shared secret is zero".
  Result<SecretArray<32>> diffie_hellman(std::span<const std::uint8_t, 32> peer_public) const;

 private:
  X25519KeyPair() = default;
  SecretArray<32> secret_;
  X25519Public public_key_{};
  // Loaded once with the secret (loading derives the public key); copies share it.
  std::shared_ptr<EVP_PKEY> pkey_;
};

}  // namespace tidewheel::crypto
