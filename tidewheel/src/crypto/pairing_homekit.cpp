/*
 * Supplies the byte-level helpers that both pairing protocols build on. Number conversions feed
 * the hashes, derive_pairing_key turns a shared secret into a 32-byte key, and pairing_nonce with
 * the two ChaCha20 wrappers seals and opens the inner messages.
 */
#include "crypto/pairing_homekit.hpp"

#include <algorithm>
#include <cstring>

#include "crypto/hash.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/tlv.hpp"

namespace tidewheel::crypto {

Bytes pairing_error_response(std::uint8_t state) {
  TlvValues values;
  const std::uint8_t s[] = {state};
  const std::uint8_t e[] = {2};
  values.add(tlv_type::kState, s);
  values.add(tlv_type::kError, e);
  return values.encode();
}

Bytes to_bytes_be(const BIGNUM* n) {
  // BN_num_bytes gives 0 for zero, which would yield an empty result, so zero is handled apart.
  if (BN_is_zero(n)) return Bytes{0};
  Bytes out(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  return out;
}

// The number 5 becomes 383 zero bytes and then 5, and zero becomes 384 zero bytes.
Bytes to_bytes_be_padded(const BIGNUM* n) {
  const auto length = static_cast<std::size_t>(BN_num_bytes(n));
  if (length >= kPaddedLength) return to_bytes_be(n);
  Bytes out(kPaddedLength);
  BN_bn2binpad(n, out.data(), static_cast<int>(kPaddedLength));
  return out;
}

ossl::BignumPtr h_nn_pad(const BIGNUM* a, const BIGNUM* b) {
  const Bytes pa = to_bytes_be_padded(a);
  const Bytes pb = to_bytes_be_padded(b);
  // For numbers of up to 384 bytes the hash input is always 768 bytes, so the boundary between a
  // and b is fixed.
  const auto digest = crypto::sha512({ByteSpan(pa), ByteSpan(pb)});
  return ossl::BignumPtr(BN_bin2bn(digest.data(), static_cast<int>(digest.size()), nullptr));
}

ChachaNonce pairing_nonce(std::string_view label) {
  ChachaNonce nonce{};
  // Bytes 4 to 11 take the label; a longer one is cut at 8 bytes and a shorter one leaves zeros at
  // the end.
  std::memcpy(nonce.data() + 4, label.data(), std::min<std::size_t>(label.size(), 8));
  return nonce;
}

Result<Bytes> encrypt_chacha(std::span<const std::uint8_t, 32> key, const ChachaNonce& nonce, ByteSpan plaintext) {
  SecretArray<32> copy;
  std::copy(key.begin(), key.end(), copy.bytes.begin());
  return chacha20_poly1305_seal(copy.span(), nonce, {}, plaintext);  // the copy is wiped on return
}

Result<Bytes> decrypt_chacha(std::span<const std::uint8_t, 32> key, const ChachaNonce& nonce, ByteSpan sealed) {
  SecretArray<32> copy;
  std::copy(key.begin(), key.end(), copy.bytes.begin());
  return chacha20_poly1305_open(copy.span(), nonce, {}, sealed);
}

Result<SecretArray<32>> derive_pairing_key(std::string_view salt, ByteSpan shared_secret, std::string_view info) {
  auto derived = hkdf(Digest::Sha512, as_bytes(salt), shared_secret, as_bytes(info), 32);
  if (!derived) return Err{pairing_handshake_error("HKDF expand failed")};
  SecretArray<32> key;
  std::copy(derived->begin(), derived->end(), key.bytes.begin());
  return key;
}

}  // namespace tidewheel::crypto
