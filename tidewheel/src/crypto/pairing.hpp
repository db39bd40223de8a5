// Pairing: the receiver's legacy Ed25519 identity, new for every receiver built.
#pragma once

#include "crypto/ed25519.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

class Pairing {
 public:
  // A signing key from 32 fresh random bytes.
  static Result<Pairing> generate();

  const Ed25519Key& signing_key() const noexcept { return key_; }
  const Ed25519Public& public_key() const noexcept { return key_.public_key(); }

 private:
  explicit Pairing(Ed25519Key key) : key_(std::move(key)) {}
  Ed25519Key key_;
};

}  // namespace tidewheel::crypto
