/*
 * Seals and opens one message at a time with ChaCha20-Poly1305, building a fresh OpenSSL context
 * per call, so no state survives between calls. Both directions run the same steps: choose the
 * cipher, set the nonce length, load key and nonce, feed the associated data, then the text, then
 * finish with the tag. The caller must use a new nonce for each message sealed under one key.
 * Failures give one fixed message per direction and leave OpenSSL's error queue empty.
 */
#include "crypto/chacha20_poly1305.hpp"

#include <climits>

#include "crypto/openssl_util.hpp"

namespace tidewheel::crypto {
namespace {

bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

Result<Bytes> chacha20_poly1305_seal(ChachaKey key, const ChachaNonce& nonce, ByteSpan aad, ByteSpan plaintext) {
  const auto failed = [] {
    ossl::clear_errors();
    return Err{pairing_handshake_error("ChaCha20 encrypt failed")};
  };
  if (!fits_int(plaintext.size()) || !fits_int(aad.size())) return failed();
  ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // The nonce length must be set between choosing the cipher and loading the nonce, hence two init
  // calls.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return failed();
  }
  int len = 0;
  // A null output pointer tells OpenSSL that these bytes are associated data: authenticated but
  // not encrypted.
  if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return failed();
  }
  Bytes out(plaintext.size() + kChachaTagSize);
  int written = 0;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &written, plaintext.data(), static_cast<int>(plaintext.size())) != 1) {
    return failed();
  }
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &final_len) != 1) return failed();
  if (static_cast<std::size_t>(written + final_len) != plaintext.size()) return failed();
  // The tag exists only after the final call. It goes right behind the ciphertext, so 10 bytes of
  // plaintext give 26 bytes with the tag at offset 10.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kChachaTagSize, out.data() + plaintext.size()) != 1) {
    return failed();
  }
  return out;
}

Result<Bytes> chacha20_poly1305_open(ChachaKey key, const ChachaNonce& nonce, ByteSpan aad, ByteSpan sealed) {
  const auto failed = [] {
    ossl::clear_errors();
    return Err{pairing_handshake_error("ChaCha20 decrypt failed")};
  };
  // The size check comes first because the subtraction below would wrap on shorter input. Exactly
  // 16 bytes is valid and means an empty plaintext.
  if (sealed.size() < kChachaTagSize || !fits_int(sealed.size()) || !fits_int(aad.size())) return failed();
  const ByteSpan ciphertext = sealed.first(sealed.size() - kChachaTagSize);
  std::array<std::uint8_t, kChachaTagSize> tag{};
  std::copy(sealed.end() - kChachaTagSize, sealed.end(), tag.begin());

  ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return failed();
  }
  int len = 0;
  if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return failed();
  }
  Bytes out(ciphertext.size());
  int written = 0;
  if (!ciphertext.empty() && EVP_DecryptUpdate(ctx.get(), out.data(), &written, ciphertext.data(),
                                               static_cast<int>(ciphertext.size())) != 1) {
    return failed();
  }
  // The expected tag must be in place before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kChachaTagSize, tag.data()) != 1) return failed();
  int final_len = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &final_len) != 1) {
    // The bytes were decrypted before the tag was checked, so on a mismatch they are wiped and not
    // handed out.
    secure_wipe(out.data(), out.size());
    return failed();
  }
  return out;
}

}  // namespace tidewheel::crypto
