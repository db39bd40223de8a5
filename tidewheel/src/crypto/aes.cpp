#include "crypto/aes.hpp"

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
    const int chunk = buffer.size() > static_cast<std::size_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(buffer.size());
    int out_len = 0;
    if (EVP_EncryptUpdate(ctx_.get(), buffer.data(), &out_len, buffer.data(), chunk) != 1 || out_len != chunk) {
      return Err{CryptoError{CryptoError::Aes{ossl::take_error("counter mode update failed")}}};
    }
    buffer = buffer.subspan(static_cast<std::size_t>(chunk));
  }
  return ok();
}

}  // namespace tidewheel::crypto
