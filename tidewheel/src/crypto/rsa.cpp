/*
 * Wraps an RSA private key for three jobs: decrypting OAEP ciphertexts, signing challenges and
 * exporting the public half. Keys come from PEM text or are generated, and are held through a
 * shared pointer that frees the OpenSSL object with its last owner. Parsing and signing report
 * OpenSSL's own error text, while decryption gives one plain error for every cause.
 */
#include "crypto/rsa.hpp"

#include <climits>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "util/base64.hpp"

namespace tidewheel::crypto {
namespace {

TidewheelError rsa_key_error(std::string message) { return CryptoError{CryptoError::RsaKey{std::move(message)}}; }

std::shared_ptr<EVP_PKEY> share(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

}  // namespace

Result<RsaKey> RsaKey::from_pem(std::string_view pem) {
  // take_error returns the earliest entry, so leftovers from other calls must go first or they
  // would be reported as this one's failure.
  ossl::clear_errors();
  // The BIO takes an int length, and a negative one would make OpenSSL measure the text as a C
  // string.
  if (pem.size() > static_cast<std::size_t>(INT_MAX)) return Err{rsa_key_error("PEM text too long")};
  ossl::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Err{rsa_key_error(ossl::take_error("out of memory"))};
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) return Err{rsa_key_error(ossl::take_error("no private key found"))};
  // Ownership is taken before the type check, so a key of another type is freed on the error
  // return.
  auto shared = share(key);
  if (EVP_PKEY_is_a(key, "RSA") != 1) return Err{rsa_key_error("not an RSA key")};
  return RsaKey(std::move(shared));
}

Result<RsaKey> RsaKey::generate(unsigned bits) {
  EVP_PKEY* key = EVP_RSA_gen(bits);
  if (key == nullptr) return Err{rsa_key_error(ossl::take_error("key generation failed"))};
  return RsaKey(share(key));
}

Result<Bytes> RsaKey::decode(std::string_view text) {
  auto bytes = util::base64_decode(text);
  if (!bytes) return Err{rsa_key_error("invalid base64 input")};
  return std::move(*bytes);
}

// Also the length of a ciphertext and of a signature: a 2048-bit key gives 256.
std::size_t RsaKey::modulus_bytes() const { return static_cast<std::size_t>(EVP_PKEY_get_size(key_.get())); }

Result<SecretBytes> RsaKey::decrypt(std::string_view base64_ciphertext) const {
  // Clearing the queue keeps a failed decryption from showing up in a later call's error text.
  const auto failed = [] {
    ossl::clear_errors();
    return Err{CryptoError{CryptoError::RsaDecrypt{}}};
  };
  auto decoded = util::base64_decode(base64_ciphertext);
  const std::size_t k = modulus_bytes();
  // This must come before the subtraction below, which would wrap round for an oversized input.
  // With k = 256, a 254-byte input gets two zero bytes in front.
  if (!decoded || decoded->size() > k) return failed();
  // A ciphertext that lost leading zero bytes on the way is padded back.
  Bytes ciphertext(k - decoded->size(), 0);
  ciphertext.insert(ciphertext.end(), decoded->begin(), decoded->end());

  ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1) {
    return failed();
  }
  // OAEP plaintext is shorter than the modulus, so k bytes are enough. OpenSSL then sets length to
  // the real size, and the buffer is cut to it.
  SecretBytes plaintext(k);
  std::size_t length = plaintext.size();
  if (EVP_PKEY_decrypt(ctx.get(), plaintext.data(), &length, ciphertext.data(), ciphertext.size()) != 1) {
    return failed();
  }
  plaintext.resize(length);
  return plaintext;
}

Result<std::string> RsaKey::sign_challenge(std::string_view challenge, ByteSpan ip, ByteSpan hardware_address) const {
  auto decoded = util::base64_decode(challenge);
  if (!decoded) return Err{rsa_key_error("invalid base64 challenge")};
  Bytes message = std::move(*decoded);
  message.insert(message.end(), ip.begin(), ip.end());
  message.insert(message.end(), hardware_address.begin(), hardware_address.end());
  // A 16-byte challenge with a 4-byte address and 6 hardware bytes makes 26, filled with zeros to
  // 32. With a 16-byte address it makes 38 and is left as it is.
  if (message.size() < 32) message.resize(32, 0);

  // PKCS#1 v1.5 type 1 padding over the message itself: without a signature
  // digest set, OpenSSL signs the raw input (no DigestInfo, no hashing).
  ossl::clear_errors();
  ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    return Err{rsa_key_error(ossl::take_error("signing set-up failed"))};
  }
  // The size goes in as the buffer's capacity and comes back as the number of bytes written.
  Bytes signature(modulus_bytes());
  std::size_t length = signature.size();
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1) {
    return Err{rsa_key_error(ossl::take_error("signing failed"))};
  }
  signature.resize(length);
  return util::base64_encode(signature);
}

// Failure gives an empty string, not an error.
std::string RsaKey::public_key_pem() const {
  ossl::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1) return {};
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // The data pointer belongs to the BIO, so the text is copied out before the BIO is freed.
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace tidewheel::crypto
