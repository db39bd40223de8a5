// RsaKey: the receiver's RSA private key, with the two operations AirPlay 1
// senders rely on: the Apple-Challenge signature and the OAEP-wrapped AES key.
// Immutable after creation; used from many connections at once without a lock.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/openssl_util.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

class RsaKey {
 public:
  // From PEM text (PKCS#1 "RSA PRIVATE KEY", or PKCS#8). CryptoError::RsaKey with
  // the parser's error text on failure.
  static Result<RsaKey> from_pem(std::string_view pem);
  // A new key of the given size.
  static Result<RsaKey> generate(unsigned bits);

  // Base64 (the receiver's variant) to bytes; RsaKey "invalid base64 input".
  static Result<Bytes> decode(std::string_view text);

  // RSA-OAEP (SHA-1, MGF1-SHA-1, empty label) of base64 text. A ciphertext
  // shorter than the modulus is zero-filled on the left. Every failure is
  // CryptoError::RsaDecrypt.
  Result<SecretBytes> decrypt(std::string_view base64_ciphertext) const;

  // The Apple-Response: challenge bytes, IP address bytes and hardware address
  // bytes, zero-filled to 32 bytes, signed with PKCS#1 v1.5 type 1 padding and no
  // hashing; base64 without padding.
  Result<std::string> sign_challenge(std::string_view challenge, ByteSpan ip, ByteSpan hardware_address) const;

  std::size_t modulus_bytes() const;
  // The public half as PEM (SubjectPublicKeyInfo), for checks by other tools.
  std::string public_key_pem() const;

 private:
  explicit RsaKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace tidewheel::crypto
