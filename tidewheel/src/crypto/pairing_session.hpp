// PairingSession: the legacy 68-byte pair-verify of one connection. X25519 agrees
// a secret, both sides sign the two ephemeral keys with Ed25519, and the
// signatures travel under AES-128 in counter mode keyed from the secret. It proves
// the identities only; nothing is handed on to encrypt the connection.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/aes.hpp"
#include "crypto/ed25519.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

class PairingSession {
 public:
  enum class State : std::uint8_t { New = 0, HandshakeDone = 1, Finished = 2 };

  explicit PairingSession(Ed25519Key signing_key) : signing_key_(std::move(signing_key)) {}

  Result<void> handshake(std::span<const std::uint8_t, 32> sender_x25519, std::span<const std::uint8_t, 32> sender_ed25519);
  // Our signature of (own ephemeral key, sender's ephemeral key), encrypted with
  // keystream bytes 0 to 63.
  Result<std::array<std::uint8_t, 64>> get_signature() const;
  // Checks the sender's signature, encrypted with keystream bytes 64 to 127.
  Result<void> finish(std::span<const std::uint8_t, 64> encrypted_signature);

  // The first `length` bytes of SHA-512(label | shared secret); at most 64.
  Result<SecretBytes> derive_key_internal(std::string_view label, std::size_t length) const;
  Result<AesCtr> derive_aes() const;

  State state() const noexcept { return state_; }
  const std::array<std::uint8_t, 32>& own_ephemeral_key() const noexcept { return own_ephemeral_; }

 private:
  Ed25519Key signing_key_;
  std::array<std::uint8_t, 32> sender_signing_key_{};
  std::array<std::uint8_t, 32> own_ephemeral_{};
  std::array<std::uint8_t, 32> sender_ephemeral_{};
  SecretArray<32> shared_secret_;
  State state_ = State::New;
};

}  // namespace tidewheel::crypto
