/*
 * Answers a pair-verify in two calls that share the object's state. The first combines the
 * sender's ephemeral key with the receiver's own, signs both and returns the signature sealed
 * under a key from the new secret. The second derives that key again, opens the sender's reply,
 * finds its long-term key through the lookup and checks its signature over the same two ephemeral
 * keys. Only success there sets verified_, and a new M1 clears it.
 */
#include "crypto/pair_verify.hpp"

#include <algorithm>

#include "crypto/pairing_homekit.hpp"
#include "crypto/tlv.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace tidewheel::crypto {
namespace {

// The static local fetches the logger once, on first use, and C++ makes that initialisation
// thread-safe.
const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::crypto::pairing_homekit");
  return log;
}

Result<TlvValues> decode(ByteSpan body) {
  auto values = TlvValues::decode(body);
  if (!values) return Err{pairing_handshake_error("TLV data truncated")};
  return std::move(*values);
}

// Same test as in pair-setup: valid text survives the lossy conversion unchanged.
bool is_utf8(ByteSpan bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return util::utf8_lossy(text) == text;
}

}  // namespace

// The ephemeral key pair is made here and not in M1, so it belongs to the object and a repeated M1
// answers with the same public key.
Result<PairVerifyServer> PairVerifyServer::create(ByteSpan receiver_identifier,
                                                  std::span<const std::uint8_t, 32> identity_seed) {
  auto signing_key = Ed25519Key::from_seed(identity_seed);
  if (!signing_key) return Err{std::move(signing_key).error()};
  auto ephemeral = X25519KeyPair::generate();
  if (!ephemeral) return Err{std::move(ephemeral).error()};
  return PairVerifyServer(Bytes(receiver_identifier.begin(), receiver_identifier.end()), std::move(*signing_key),
                          std::move(*ephemeral));
}

Result<Bytes> PairVerifyServer::process_m1_build_m2(ByteSpan body) {
  auto values = decode(body);
  if (!values) return Err{std::move(values).error()};
  const auto sender_key = values->get(tlv_type::kPublicKey);
  if (!sender_key) return Err{pairing_handshake_error("Verify M1: missing public key")};
  // The copy below writes into a 32-byte array without any bound of its own, so a longer key must
  // be turned away first.
  if (sender_key->size() != 32) return Err{pairing_handshake_error("Verify M1: invalid key length")};
  std::array<std::uint8_t, 32> sender_ephemeral{};
  std::copy(sender_key->begin(), sender_key->end(), sender_ephemeral.begin());

  // The secret stays in a local until the whole reply is ready, which is what lets a failing M1
  // leave the members untouched.
  auto shared = ephemeral_.diffie_hellman(sender_ephemeral);
  if (!shared) return Err{std::move(shared).error()};

  const auto& own = ephemeral_.public_key();
  // The signed order is own ephemeral key, own identifier, sender's ephemeral key. With a 17-byte
  // identifier that is 32 + 17 + 32 = 81 bytes. M3 uses the mirrored order, and changing either
  // breaks agreement with the sender.
  Bytes material(own.begin(), own.end());
  material.insert(material.end(), receiver_identifier_.begin(), receiver_identifier_.end());
  material.insert(material.end(), sender_ephemeral.begin(), sender_ephemeral.end());
  auto signature = signing_key_.sign(material);
  if (!signature) return Err{std::move(signature).error()};

  TlvValues inner;
  inner.add(tlv_type::kIdentifier, receiver_identifier_);
  inner.add(tlv_type::kSignature, *signature);
  auto key = derive_pairing_key(label::kVerifyEncryptSalt, shared->span(), label::kVerifyEncryptInfo);
  if (!key) return Err{std::move(key).error()};
  // M3 arrives under this same key, so the M2 label keeps the two nonces apart.
  auto sealed = encrypt_chacha(key->span(), pairing_nonce(label::kNonceVerifyM2), inner.encode());
  if (!sealed) return Err{std::move(sealed).error()};

  // Only a complete M1 changes the state: a failed one leaves the last good one.
  sender_ephemeral_ = sender_ephemeral;
  // M3 needs both values: the secret to derive the sealing key again and the ephemeral key to
  // rebuild the signed message.
  shared_secret_ = *shared;
  // An earlier verification covered the earlier sender ephemeral key, so it says nothing about
  // this exchange.
  verified_ = false;

  TlvValues m2;
  m2.add(tlv_type::kState, Bytes{2});
  m2.add(tlv_type::kPublicKey, own);
  m2.add(tlv_type::kEncryptedData, *sealed);
  return m2.encode();
}

// Works on what the last complete M1 stored. Each check returns early, and the success flag is set
// only after the signature has passed.
Result<Bytes> PairVerifyServer::process_m3_build_m4(ByteSpan body, const KeyLookup& lookup) {
  auto values = decode(body);
  if (!values) return Err{std::move(values).error()};
  const auto sealed = values->get(tlv_type::kEncryptedData);
  if (!sealed) return Err{pairing_handshake_error("Verify M3: missing encrypted data")};
  auto key = derive_pairing_key(label::kVerifyEncryptSalt, shared_secret_.span(), label::kVerifyEncryptInfo);
  if (!key) return Err{std::move(key).error()};
  auto plaintext = decrypt_chacha(key->span(), pairing_nonce(label::kNonceVerifyM3), *sealed);
  if (!plaintext) return Err{std::move(plaintext).error()};
  auto inner = decode(*plaintext);
  if (!inner) return Err{std::move(inner).error()};
  const auto identifier = inner->get(tlv_type::kIdentifier);
  if (!identifier) return Err{pairing_handshake_error("Verify M3: missing identifier")};
  const auto signature = inner->get(tlv_type::kSignature);
  if (!signature) return Err{pairing_handshake_error("Verify M3: missing signature")};
  // Checked before the lookup, because the identifier becomes the string that the stored key is
  // searched by.
  if (!is_utf8(*identifier)) return Err{pairing_handshake_error("Verify M3: invalid identifier encoding")};

  const std::string id(identifier->begin(), identifier->end());
  // An empty std::function would throw when called, so it is treated as finding nothing. An
  // unknown sender gets the same error as a bad signature.
  const auto stored = lookup ? lookup(id) : std::nullopt;
  if (!stored) return Err{CryptoError{CryptoError::PairingVerify{}}};
  // Verification decodes the key itself, so a good signature proves the key is a point;
  // the separate check runs only to name what failed.
  const auto invalid_stored_key = [] { return Err{pairing_handshake_error("Verify M3: invalid stored key")}; };
  // The length must be right before the 64-byte span is built below. If the stored key is bad as
  // well, that is the error reported.
  if (signature->size() != 64) {
    if (!ed25519_public_key_valid(*stored)) return invalid_stored_key();
    return Err{pairing_handshake_error("Verify M3: invalid signature length")};
  }

  const auto& own = ephemeral_.public_key();
  // The sender signs its own ephemeral key first, then its identifier, then ours: the reverse of
  // the roles in M2.
  Bytes material(sender_ephemeral_.begin(), sender_ephemeral_.end());
  material.insert(material.end(), identifier->begin(), identifier->end());
  material.insert(material.end(), own.begin(), own.end());
  if (!ed25519_verify(*stored, material, std::span<const std::uint8_t, 64>(signature->data(), 64))) {
    if (!ed25519_public_key_valid(*stored)) return invalid_stored_key();
    return Err{CryptoError{CryptoError::PairingVerify{}}};
  }
  logger()->info("Pair-verify: client signature verified");
  verified_ = true;
  TlvValues m4;
  m4.add(tlv_type::kState, Bytes{4});
  return m4.encode();
}

}  // namespace tidewheel::crypto
