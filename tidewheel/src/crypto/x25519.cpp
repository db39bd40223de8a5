/*
 * Creates X25519 key pairs and computes shared secrets through OpenSSL's EVP interface. generate
 * only draws random bytes and goes through from_secret, so both ways of making a pair load the key
 * and derive the public half alike. diffie_hellman then reuses the loaded key and parses only the
 * peer's.
 */
#include "crypto/x25519.hpp"

#include <algorithm>

#include <openssl/crypto.h>

#include "crypto/openssl_util.hpp"
#include "util/random.hpp"

namespace tidewheel::crypto {

Result<X25519KeyPair> X25519KeyPair::generate() {
  SecretArray<32> secret;
  util::random_fill(secret.bytes);
  return from_secret(secret.span());
}

Result<X25519KeyPair> X25519KeyPair::from_secret(std::span<const std::uint8_t, 32> secret) {
  X25519KeyPair pair;
  std::copy(secret.begin(), secret.end(), pair.secret_.bytes.begin());
  ossl::PkeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
  std::size_t len = pair.public_key_.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), pair.public_key_.data(), &len) != 1 || len != 32) {
    return Err{pairing_handshake_error(ossl::take_error("X25519 key creation failed"))};
  }
  // release hands the key over to the shared pointer, which frees it with EVP_PKEY_free when the
  // last copy of the pair is gone.
  pair.pkey_ = std::shared_ptr<EVP_PKEY>(pkey.release(), EVP_PKEY_free);
  return pair;
}

Result<SecretArray<32>> X25519KeyPair::diffie_hellman(std::span<const std::uint8_t, 32> peer_public) const {
  const auto failed = [](const char* text) { return Err{pairing_handshake_error(ossl::take_error(text))}; };
  ossl::PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()));
  // pkey_ is null in a pair that has been moved from, so it is tested along with the peer key.
  if (!pkey_ || !peer) return failed("X25519 key creation failed");
  ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(pkey_.get(), nullptr));
  SecretArray<32> shared;
  std::size_t len = shared.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    return failed("X25519 derivation failed");
  }
  // OpenSSL itself refuses an all-zero result; the check below keeps that promise
  // whatever the library version does.
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != 32) {
    ossl::clear_errors();
    return Err{pairing_handshake_error("X25519 shared secret is zero")};
  }
  static constexpr std::array<std::uint8_t, 32> kZero{};
  // CRYPTO_memcmp takes the same time whatever the bytes are, so the comparison does not reveal
  // how many leading bytes of the secret are zero.
  if (CRYPTO_memcmp(shared.data(), kZero.data(), kZero.size()) == 0) {
    return Err{pairing_handshake_error("X25519 shared secret is zero")};
  }
  return shared;
}

}  // namespace tidewheel::crypto
