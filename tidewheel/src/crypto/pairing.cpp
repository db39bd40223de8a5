/*
 * Makes the identity by wrapping a newly generated Ed25519 key, passing failure on.
 */
#include "crypto/pairing.hpp"

namespace tidewheel::crypto {

Result<Pairing> Pairing::generate() {
  auto key = Ed25519Key::generate();
  if (!key) return Err{std::move(key).error()};
  return Pairing(std::move(*key));
}

}  // namespace tidewheel::crypto
