/*
 * Wraps two OpenSSL AES-128 contexts that work in place on the caller's buffer. The counter-mode
 * object carries its keystream position from call to call, so order of calls matters; the CBC
 * object restarts from its stored IV at each call that has a whole block, so packets can be
 * decrypted in any order. OpenSSL failures come back as CryptoError::Aes.
 */
#include "crypto/aes.hpp"

#include <algorithm>
#include <climits>

namespace tidewheel::crypto {

Result<AesCtr> AesCtr::create(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t, 16> counter) {
  // OpenSSL's CTR mode increments the whole 128-bit block big-endian and keeps
  // the unused keystream bytes between updates, which is what this cipher is.
  ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, key.data(), counter.data()) != 1) {
    return Err{CryptoError{CryptoError::Aes{ossl::take_error("cipher initialisation failed")}}};
  }
  return AesCtr(std::move(ctx));
}

Result<void> AesCtr::encrypt(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    // OpenSSL takes lengths as int, so large buffers go in pieces. A buffer of 3221225472 bytes
    // takes three pieces of 1073741823 and a last one of 3; the split does not alter the output
    // because the keystream runs on.
    const int chunk = buffer.size() > static_cast<std::size_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(buffer.size());
    int out_len = 0;
    if (EVP_EncryptUpdate(ctx_.get(), buffer.data(), &out_len, buffer.data(), chunk) != 1 || out_len != chunk) {
      return Err{CryptoError{CryptoError::Aes{ossl::take_error("counter mode update failed")}}};
    }
    buffer = buffer.subspan(static_cast<std::size_t>(chunk));
  }
  return ok();
}

Result<AesCbcDecryptor> AesCbcDecryptor::create(std::span<const std::uint8_t, 16> key,
                                                std::span<const std::uint8_t, 16> iv) {
  ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1) {
    return Err{CryptoError{CryptoError::Aes{ossl::take_error("cipher initialisation failed")}}};
  }
  // With padding on, OpenSSL would hold back the last block and expect padding bytes in it, and
  // the written count would fall short.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  return AesCbcDecryptor(std::move(ctx), iv);
}

AesCbcDecryptor::AesCbcDecryptor(ossl::CipherCtxPtr ctx, std::span<const std::uint8_t, 16> iv) : ctx_(std::move(ctx)) {
  std::copy(iv.begin(), iv.end(), iv_.begin());
}

Result<void> AesCbcDecryptor::decrypt_blocks(std::span<std::uint8_t> buffer) {
  // Rounds down to whole blocks: 40 bytes give 40 / 16 * 16 = 32, and the last 8 are not touched.
  const std::size_t whole = buffer.size() / 16 * 16;
  if (whole == 0) return ok();
  // The length is passed as an int below, so a larger value must be refused before the cast.
  if (whole > static_cast<std::size_t>(INT_MAX)) {
    return Err{CryptoError{CryptoError::Aes{"buffer too large"}}};
  }
  int written = 0;
  // Only the chain restarts: with no cipher and no key given, OpenSSL keeps the expanded key.
  if (EVP_DecryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, iv_.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) != 1 ||
      EVP_DecryptUpdate(ctx_.get(), buffer.data(), &written, buffer.data(), static_cast<int>(whole)) != 1 ||
      static_cast<std::size_t>(written) != whole) {
    return Err{CryptoError{CryptoError::Aes{ossl::take_error("CBC update failed")}}};
  }
  return ok();
}

}  // namespace tidewheel::crypto
