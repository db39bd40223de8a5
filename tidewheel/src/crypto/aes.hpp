// AesCtr: AES-128 in counter mode. The 16-byte counter block is incremented as one
// 128-bit big-endian number (carries run through all 16 bytes) and the keystream
// runs on across calls, so input may be split anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "crypto/openssl_util.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

class AesCtr {
 public:
  static Result<AesCtr> create(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t, 16> counter);

  // Encrypts (equally decrypts) the buffer in place and advances the keystream.
  // Fails with CryptoError::Aes only if OpenSSL does.
  Result<void> encrypt(std::span<std::uint8_t> buffer);
  Result<void> decrypt(std::span<std::uint8_t> buffer) { return encrypt(buffer); }

 private:
  explicit AesCtr(ossl::CipherCtxPtr ctx) : ctx_(std::move(ctx)) {}
  ossl::CipherCtxPtr ctx_;
};

// AES-128-CBC decryption of packets that each start a fresh chain from the same IV.
// The key is expanded once; a packet only resets the chain.
class AesCbcDecryptor {
 public:
  static Result<AesCbcDecryptor> create(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t, 16> iv);

  // Decrypts the whole 16-byte blocks of the buffer in place, from the IV; a trailing
  // partial block stays as it is. Fails with CryptoError::Aes only if OpenSSL does.
  Result<void> decrypt_blocks(std::span<std::uint8_t> buffer);

 private:
  AesCbcDecryptor(ossl::CipherCtxPtr ctx, std::span<const std::uint8_t, 16> iv);
  ossl::CipherCtxPtr ctx_;
  std::array<std::uint8_t, 16> iv_{};
};

}  // namespace tidewheel::crypto
