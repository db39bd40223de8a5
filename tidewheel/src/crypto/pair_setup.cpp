/*
 * Runs the receiver's half of an SRP pair-setup as a series of process and build calls on TLV
 * bodies. process_m1 fixes the mode, build_m2 hands out the salt and public value, and process_m3
 * checks the sender's proof and leaves the session key and server proof that later calls read.
 * build_m4 answers with that proof or an error. A normal setup goes on to trade long-term Ed25519
 * keys in M5 and M6, sealed under a key derived from the session key, while process_m5 refuses a
 * transient one.
 */
#include "crypto/pair_setup.hpp"

#include <algorithm>

#include <openssl/crypto.h>

#include "crypto/ed25519.hpp"
#include "crypto/pairing_homekit.hpp"
#include "crypto/tlv.hpp"
#include "tidewheel/config.hpp"
#include "util/utf8.hpp"

namespace tidewheel::crypto {
namespace {

// Compared against the whole flags byte, not tested as a bit mask.
constexpr std::uint8_t kTransientFlag = 0x10;

// Every decoding failure becomes the same handshake error, for the outer bodies and for the
// decrypted inner TLV of M5 alike.
Result<TlvValues> decode(ByteSpan body) {
  auto values = TlvValues::decode(body);
  if (!values) return Err{pairing_handshake_error("TLV data truncated")};
  return std::move(*values);
}

// The braces matter: they build one element holding the value, where parentheses would build that
// many zero bytes.
Bytes one_byte(std::uint8_t value) { return Bytes{value}; }

TidewheelError verification_error() { return CryptoError{CryptoError::PairingVerify{}}; }

// Bytes count as UTF-8 when the lossy conversion leaves them unchanged, since a replaced sequence
// makes the two texts differ.
bool is_utf8(ByteSpan bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return util::utf8_lossy(text) == text;
}

// M5 and M6 are sealed under this same key, so their nonces have to differ.
Result<SecretArray<32>> setup_encrypt_key(ByteSpan session_key) {
  return derive_pairing_key(label::kSetupEncryptSalt, session_key, label::kSetupEncryptInfo);
}

}  // namespace

SrpServer::SrpServer(srp::Server srp, bool transient_allowed)
    : srp_(std::move(srp)), transient_allowed_(transient_allowed) {}

// An empty string still counts as a configured PIN, so it becomes the password and rules out
// transient mode.
Result<SrpServer> SrpServer::create(const std::optional<std::string>& pin) {
  std::string password = pin ? *pin : config::default_pin();
  auto srp = srp::pair_setup_server(password);
  // The local copy of the password is wiped before the result is looked at, so the failing path
  // clears it too.
  secure_wipe(password.data(), password.size());
  if (!srp) return Err{std::move(srp).error()};
  return SrpServer(std::move(*srp), !pin.has_value());
}

Result<void> SrpServer::process_m1(ByteSpan body) {
  auto values = decode(body);
  if (!values) return Err{std::move(values).error()};
  const auto method = values->get(tlv_type::kMethod);
  if (!method) return Err{pairing_handshake_error("Missing Method")};
  // Method must be exactly one zero byte; a longer value is refused even if it starts with zero.
  if (method->size() != 1 || (*method)[0] != 0) return Err{pairing_handshake_error("Unexpected pairing method")};
  // An exact comparison: a longer value or another bit pattern asks for the
  // normal pair-setup.
  const auto flags = values->get(tlv_type::kFlags);
  // A single byte 0x10 selects transient mode, while 0x11, or 0x10 followed by another byte, does
  // not. Absent flags also mean the normal mode, and a repeated M1 overwrites the earlier choice.
  transient_ = flags && flags->size() == 1 && (*flags)[0] == kTransientFlag;
  if (transient_ && !transient_allowed_) {
    return Err{pairing_handshake_error("transient pair-setup is disabled when a PIN is configured")};
  }
  return ok();
}

Bytes SrpServer::build_m2() const {
  TlvValues values;
  values.add(tlv_type::kState, one_byte(2));
  values.add(tlv_type::kSalt, srp_.salt());
  values.add(tlv_type::kPublicKey, srp_.group().pad(srp_.public_value()));
  return values.encode();
}

// A wrong proof is a normal outcome and returns false, after which build_m4 produces the error
// reply. Err is kept for messages that cannot be evaluated at all.
Result<bool> SrpServer::process_m3(ByteSpan body) {
  auto values = decode(body);
  if (!values) return Err{std::move(values).error()};
  const auto public_key = values->get(tlv_type::kPublicKey);
  if (!public_key) return Err{pairing_handshake_error("Missing PublicKey")};
  const auto proof = values->get(tlv_type::kProof);
  if (!proof) return Err{pairing_handshake_error("Missing Proof")};
  // The comparison below reads as many bytes as the expected proof has, so the received length
  // must be settled first.
  if (proof->size() != 64) return Err{pairing_handshake_error("Invalid proof length")};

  ossl::BignumPtr a(BN_bin2bn(public_key->data(), static_cast<int>(public_key->size()), nullptr));
  if (!a) return Err{pairing_handshake_error(ossl::take_error("SRP arithmetic failed"))};
  // The premaster secret does not depend on the number form, so it is computed once and hashed
  // differently in each round.
  auto premaster = srp_.premaster(a.get());
  if (!premaster) return Err{std::move(premaster).error()};
  // The proof in the unpadded form first; a sender that zero-fills A, B and S
  // proves the same password with other bytes whenever one of them has a
  // leading zero, and is answered and keyed in its own form.
  const bool second_form = srp_.forms_differ(a.get(), premaster->get());
  for (const auto form : {srp::NumberForm::Unpadded, srp::NumberForm::ZeroFilled}) {
    // When both forms give the same bytes, a second round would only repeat the failed comparison.
    if (form == srp::NumberForm::ZeroFilled && !second_form) break;
    SecretBytes candidate = srp_.session_key(premaster->get(), form);
    const ByteSpan key(candidate.data(), candidate.size());
    const Bytes expected = srp_.client_proof(a.get(), key, form);
    // All 64 bytes are compared whatever the outcome.
    verified_ = CRYPTO_memcmp(expected.data(), proof->data(), expected.size()) == 0;
    if (verified_) {
      // The server proof covers the client proof and the key in the form that matched. It has to
      // be computed before the move below, because key is a view into candidate.
      server_proof_ = srp_.server_proof(a.get(), expected, key, form);
      session_key_ = std::move(candidate);
      return true;
    }
    // Without a match the stored key is the unpadded form's.
    if (form == srp::NumberForm::Unpadded) session_key_ = std::move(candidate);
  }
  // A proof kept from an earlier successful M3 must not outlive a failed one; verified_ is already
  // false from the last round.
  server_proof_.clear();
  return false;
}

Result<Bytes> SrpServer::build_m4() const {
  TlvValues values;
  values.add(tlv_type::kState, one_byte(4));
  // The reply carries State 4 and then either the server proof or Error 2, never both.
  if (verified_) {
    values.add(tlv_type::kProof, server_proof_);
  } else {
    values.add(tlv_type::kError, one_byte(2));
  }
  return values.encode();
}

// Opens the sealed inner TLV, checks that the sender holds the long-term key it presents, and
// returns that key with its identifier. The method is const and stores nothing, so keeping the
// result is up to the caller.
Result<SrpServer::SenderKey> SrpServer::process_m5(ByteSpan body) const {
  if (!verified_) return Err{pairing_handshake_error("M5: pair-setup not verified (M3 must succeed first)")};
  if (transient_) return Err{pairing_handshake_error("M5: not allowed for transient pairing")};
  auto values = decode(body);
  if (!values) return Err{std::move(values).error()};
  const auto sealed = values->get(tlv_type::kEncryptedData);
  if (!sealed) return Err{pairing_handshake_error("M5: missing encrypted data")};

  const ByteSpan key(session_key_.data(), session_key_.size());
  auto encrypt_key = setup_encrypt_key(key);
  if (!encrypt_key) return Err{std::move(encrypt_key).error()};
  // Opening also authenticates: a sender that derived another session key fails here on the
  // Poly1305 tag, before its inner TLV is parsed.
  auto plaintext = decrypt_chacha(encrypt_key->span(), pairing_nonce(label::kNonceSetupM5), *sealed);
  if (!plaintext) return Err{std::move(plaintext).error()};
  auto inner = decode(*plaintext);
  if (!inner) return Err{std::move(inner).error()};
  const auto identifier = inner->get(tlv_type::kIdentifier);
  if (!identifier) return Err{pairing_handshake_error("M5: missing identifier")};
  const auto signature = inner->get(tlv_type::kSignature);
  if (!signature) return Err{pairing_handshake_error("M5: missing signature")};
  const auto public_key = inner->get(tlv_type::kPublicKey);
  if (!public_key) return Err{pairing_handshake_error("M5: missing public key")};

  // The signature is bound to this exchange through 32 bytes derived from the session key. The
  // signed message is those bytes, the identifier and the public key, so a 36-byte identifier
  // gives 32 + 36 + 32 = 100 bytes.
  auto sign_key = derive_pairing_key(label::kControllerSignSalt, key, label::kControllerSignInfo);
  if (!sign_key) return Err{std::move(sign_key).error()};
  Bytes material(sign_key->bytes.begin(), sign_key->bytes.end());
  material.insert(material.end(), identifier->begin(), identifier->end());
  material.insert(material.end(), public_key->begin(), public_key->end());

  // A fixed-extent span does not check its length itself, so the size test must stay ahead of the
  // span built on the next line. The same holds for the 64-byte signature below.
  if (public_key->size() != 32) return Err{pairing_handshake_error("M5: invalid public key length")};
  const std::span<const std::uint8_t, 32> sender_key(public_key->data(), 32);
  if (!ed25519_public_key_valid(sender_key)) return Err{pairing_handshake_error("M5: invalid public key")};
  if (signature->size() != 64) return Err{pairing_handshake_error("M5: invalid signature length")};
  if (!ed25519_verify(sender_key, material, std::span<const std::uint8_t, 64>(signature->data(), 64))) {
    return Err{verification_error()};
  }
  // This runs after the signature check, so a message with both faults reports the failed
  // verification. The identifier is returned as a string, hence the encoding rule.
  if (!is_utf8(*identifier)) return Err{pairing_handshake_error("M5: invalid identifier encoding")};

  SenderKey result;
  result.identifier.assign(identifier->begin(), identifier->end());
  std::copy(sender_key.begin(), sender_key.end(), result.public_key.begin());
  return result;
}

// Mirrors M5 for the receiver: it signs its own identifier and public key, then seals identifier,
// signature and key as an inner TLV. The long-term key is rebuilt from the seed on each call.
Result<Bytes> SrpServer::build_m6(ByteSpan receiver_identifier, std::span<const std::uint8_t, 32> identity_seed) const {
  auto identity = Ed25519Key::from_seed(identity_seed);
  if (!identity) return Err{std::move(identity).error()};
  const ByteSpan key(session_key_.data(), session_key_.size());
  // The accessory labels give a different 32-byte prefix from the controller labels of M5, so a
  // signature made for one direction does not fit the other.
  auto sign_key = derive_pairing_key(label::kAccessorySignSalt, key, label::kAccessorySignInfo);
  if (!sign_key) return Err{std::move(sign_key).error()};
  Bytes material(sign_key->bytes.begin(), sign_key->bytes.end());
  material.insert(material.end(), receiver_identifier.begin(), receiver_identifier.end());
  material.insert(material.end(), identity->public_key().begin(), identity->public_key().end());
  auto signature = identity->sign(material);
  if (!signature) return Err{std::move(signature).error()};

  TlvValues inner;
  inner.add(tlv_type::kIdentifier, receiver_identifier);
  inner.add(tlv_type::kSignature, *signature);
  inner.add(tlv_type::kPublicKey, identity->public_key());
  auto encrypt_key = setup_encrypt_key(key);
  if (!encrypt_key) return Err{std::move(encrypt_key).error()};
  // The M6 nonce label is essential: the key is the one M5 used, and ChaCha20-Poly1305 must not
  // see the same key and nonce twice.
  auto sealed = encrypt_chacha(encrypt_key->span(), pairing_nonce(label::kNonceSetupM6), inner.encode());
  if (!sealed) return Err{std::move(sealed).error()};

  TlvValues values;
  values.add(tlv_type::kState, one_byte(6));
  values.add(tlv_type::kEncryptedData, *sealed);
  return values.encode();
}

}  // namespace tidewheel::crypto
