// What pair-setup and pair-verify share: labels, the TLV8 error reply, big-endian
// forms of big integers, HKDF-SHA-512 keys and the labelled ChaCha20-Poly1305 seal.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <openssl/bn.h>

#include "crypto/chacha20_poly1305.hpp"
#include "crypto/hash.hpp"  // sha512
#include "crypto/openssl_util.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

// Every label that pairing feeds into HKDF, SHA-512 and the nonces.
namespace label {
inline constexpr std::string_view kSrpUser = "Pair-Setup";
inline constexpr std::string_view kSetupEncryptSalt = "Pair-Setup-Encrypt-Salt";
inline constexpr std::string_view kSetupEncryptInfo = "Pair-Setup-Encrypt-Info";
inline constexpr std::string_view kControllerSignSalt = "Pair-Setup-Controller-Sign-Salt";
inline constexpr std::string_view kControllerSignInfo = "Pair-Setup-Controller-Sign-Info";
inline constexpr std::string_view kAccessorySignSalt = "Pair-Setup-Accessory-Sign-Salt";
inline constexpr std::string_view kAccessorySignInfo = "Pair-Setup-Accessory-Sign-Info";
inline constexpr std::string_view kVerifyEncryptSalt = "Pair-Verify-Encrypt-Salt";
inline constexpr std::string_view kVerifyEncryptInfo = "Pair-Verify-Encrypt-Info";
inline constexpr std::string_view kNonceSetupM5 = "PS-Msg05";
inline constexpr std::string_view kNonceSetupM6 = "PS-Msg06";
inline constexpr std::string_view kNonceVerifyM2 = "PV-Msg02";
inline constexpr std::string_view kNonceVerifyM3 = "PV-Msg03";
inline constexpr std::string_view kLegacyAesKey = "Pair-Verify-AES-Key";
inline constexpr std::string_view kLegacyAesIv = "Pair-Verify-AES-IV";
inline constexpr std::string_view kControlSalt = "Control-Salt";
inline constexpr std::string_view kControlReadKey = "Control-Read-Encryption-Key";
inline constexpr std::string_view kControlWriteKey = "Control-Write-Encryption-Key";
}  // namespace label

// Length of the zero-filled form of SRP numbers (the 3072-bit group).
inline constexpr std::size_t kPaddedLength = 384;

// State = state, then Error = 2 (authentication failed).
Bytes pairing_error_response(std::uint8_t state);

// Big-endian bytes without leading zeros; zero gives the single byte 0.
Bytes to_bytes_be(const BIGNUM* n);
// Big-endian bytes left-padded to 384 bytes; longer numbers come back unpadded.
Bytes to_bytes_be_padded(const BIGNUM* n);
// SHA-512 of the padded forms of a and b, read as a big-endian integer.
ossl::BignumPtr h_nn_pad(const BIGNUM* a, const BIGNUM* b);

// Four zero bytes followed by the 8-byte ASCII label.
ChachaNonce pairing_nonce(std::string_view label);

// Seal and open without associated data, on a wiped copy of the key.
Result<Bytes> encrypt_chacha(std::span<const std::uint8_t, 32> key, const ChachaNonce& nonce, ByteSpan plaintext);
Result<Bytes> decrypt_chacha(std::span<const std::uint8_t, 32> key, const ChachaNonce& nonce, ByteSpan sealed);

// A 32-byte pairing key: HKDF-SHA-512 with the salt label, the shared secret as
// key material and the info label; "HKDF expand failed" on failure.
Result<SecretArray<32>> derive_pairing_key(std::string_view salt, ByteSpan shared_secret, std::string_view info);

}  // namespace tidewheel::crypto
