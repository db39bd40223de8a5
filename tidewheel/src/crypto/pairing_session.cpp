/*
 * Carries the legacy exchange through three states. handshake stores the ephemeral keys and the
 * shared secret, get_signature returns the receiver's encrypted signature, and finish checks the
 * sender's. Both signature steps need HandshakeDone and build a new cipher from the same secret,
 * so their shares of the keystream are kept apart by position.
 */
#include "crypto/pairing_session.hpp"

#include <algorithm>

#include "crypto/hash.hpp"
#include "crypto/pairing_homekit.hpp"
#include "crypto/x25519.hpp"

namespace tidewheel::crypto {
namespace {

TidewheelError not_in_handshake() { return pairing_handshake_error("not in handshake state"); }

}  // namespace

Result<void> PairingSession::handshake(std::span<const std::uint8_t, 32> sender_x25519,
                                       std::span<const std::uint8_t, 32> sender_ed25519) {
  // Finished is final, but a handshake may be repeated before that and then replaces the keys and
  // the secret.
  if (state_ == State::Finished) return Err{pairing_handshake_error("already finished")};
  // A handshake that fails part-way must not leave the previous one answerable.
  state_ = State::New;
  auto ephemeral = X25519KeyPair::generate();
  if (!ephemeral) return Err{std::move(ephemeral).error()};
  auto shared = ephemeral->diffie_hellman(sender_x25519);
  if (!shared) return Err{std::move(shared).error()};
  // Only the public half is kept; the private half goes away with the local key pair once the
  // secret is agreed.
  own_ephemeral_ = ephemeral->public_key();
  std::copy(sender_x25519.begin(), sender_x25519.end(), sender_ephemeral_.begin());
  std::copy(sender_ed25519.begin(), sender_ed25519.end(), sender_signing_key_.begin());
  shared_secret_ = *shared;
  state_ = State::HandshakeDone;
  return ok();
}

Result<SecretBytes> PairingSession::derive_key_internal(std::string_view label, std::size_t length) const {
  // SHA-512 yields 64 bytes, so a larger length would read past the digest below.
  if (length > 64) return Err{pairing_handshake_error("key_len > 64")};
  auto digest = sha512({as_bytes(label), ByteSpan(shared_secret_.span())});
  SecretBytes out(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(length));
  secure_wipe(digest.data(), digest.size());
  return out;
}

// Every call starts again at keystream byte 0, with key and counter block each cut to 16 bytes
// from differently labelled hashes.
Result<AesCtr> PairingSession::derive_aes() const {
  auto key = derive_key_internal(label::kLegacyAesKey, 16);
  if (!key) return Err{std::move(key).error()};
  auto iv = derive_key_internal(label::kLegacyAesIv, 16);
  if (!iv) return Err{std::move(iv).error()};
  return AesCtr::create(std::span<const std::uint8_t, 16>(key->data(), 16),
                        std::span<const std::uint8_t, 16>(iv->data(), 16));
}

Result<std::array<std::uint8_t, 64>> PairingSession::get_signature() const {
  if (state_ != State::HandshakeDone) return Err{not_in_handshake()};
  Bytes material(own_ephemeral_.begin(), own_ephemeral_.end());
  material.insert(material.end(), sender_ephemeral_.begin(), sender_ephemeral_.end());
  auto signature = signing_key_.sign(material);
  if (!signature) return Err{std::move(signature).error()};
  auto cipher = derive_aes();
  if (!cipher) return Err{std::move(cipher).error()};
  std::array<std::uint8_t, 64> out = *signature;
  // Encryption works in place on the copy. The method is const, so this leaves the session's state
  // as it was.
  if (auto encrypted = cipher->encrypt(out); !encrypted) return Err{std::move(encrypted).error()};
  return out;
}

Result<void> PairingSession::finish(std::span<const std::uint8_t, 64> encrypted_signature) {
  if (state_ != State::HandshakeDone) return Err{not_in_handshake()};
  auto cipher = derive_aes();
  if (!cipher) return Err{std::move(cipher).error()};
  // Our own signature took the first 64 keystream bytes.
  std::array<std::uint8_t, 64> skipped{};
  // Encrypting zeros serves only to move the counter on by 64 bytes, four AES blocks; the output
  // is dropped.
  if (auto r = cipher->encrypt(skipped); !r) return Err{std::move(r).error()};
  std::array<std::uint8_t, 64> signature{};
  std::copy(encrypted_signature.begin(), encrypted_signature.end(), signature.begin());
  if (auto r = cipher->decrypt(signature); !r) return Err{std::move(r).error()};

  // The sender signed its own ephemeral key first, so the order is the reverse of the one in
  // get_signature.
  Bytes material(sender_ephemeral_.begin(), sender_ephemeral_.end());
  material.insert(material.end(), own_ephemeral_.begin(), own_ephemeral_.end());
  if (!ed25519_public_key_valid(sender_signing_key_) || !ed25519_verify(sender_signing_key_, material, signature)) {
    // A failed check leaves the state at HandshakeDone.
    return Err{CryptoError{CryptoError::PairingVerify{}}};
  }
  state_ = State::Finished;
  return ok();
}

}  // namespace tidewheel::crypto
