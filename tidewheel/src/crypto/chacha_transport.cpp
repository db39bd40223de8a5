/*
 * Cuts a byte stream into authenticated frames and puts it back together, with one key and one
 * counter per direction. EncryptedChannel derives the two keys from a shared secret and labels,
 * and gives each to its own CipherContext. The counter supplies the nonce, so both ends must
 * process the same frames in the same order. A caller of decrypt drops the consumed bytes and
 * offers the rest again once more data has arrived.
 */
#include "crypto/chacha_transport.hpp"

#include <algorithm>

#include "crypto/chacha20_poly1305.hpp"
#include "crypto/hash.hpp"
#include "crypto/hkdf.hpp"

namespace tidewheel::crypto {
namespace {

// Four zero bytes, then the counter in little-endian order: 258 (0x0102) gives 00 00 00 00 02 01
// 00 00 00 00 00 00.
ChachaNonce nonce_for(std::uint64_t counter) {
  ChachaNonce nonce{};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return nonce;
}

Result<SecretArray<32>> derive(ByteSpan secret, std::string_view salt, std::string_view info) {
  auto key = hkdf(Digest::Sha512, as_bytes(salt), secret, as_bytes(info), 32);
  if (!key || key->size() != 32) return Err{pairing_handshake_error("hkdf")};
  SecretArray<32> out;
  std::copy(key->begin(), key->end(), out.bytes.begin());
  return out;
}

}  // namespace

Result<Bytes> CipherContext::encrypt(ByteSpan plaintext) {
  if (plaintext.empty()) return Err{pairing_handshake_error("empty plaintext")};
  // Rounds up: 2500 bytes give (2500 + 1023) / 1024 = 3 frames, of 1024, 1024 and 452 bytes. The
  // reservation below counts full frames, so it is an upper bound.
  const std::size_t chunks = (plaintext.size() + kMaxFramePlaintext - 1) / kMaxFramePlaintext;
  Bytes out;
  out.reserve(chunks * (kMaxFramePlaintext + kFrameOverhead));
  for (std::size_t offset = 0; offset < plaintext.size(); offset += kMaxFramePlaintext) {
    const auto chunk = plaintext.subspan(offset, std::min(kMaxFramePlaintext, plaintext.size() - offset));
    const std::uint8_t length[2] = {static_cast<std::uint8_t>(chunk.size()),
                                    static_cast<std::uint8_t>(chunk.size() >> 8)};
    auto sealed = chacha20_poly1305_seal(key_.span(), nonce_for(counter_), ByteSpan(length, 2), chunk);
    // Advanced before the result is checked, so a nonce is used up even when sealing fails.
    ++counter_;
    if (!sealed) return Err{pairing_handshake_error("ChaCha20 encrypt failed")};
    out.insert(out.end(), length, length + 2);
    out.insert(out.end(), sealed->begin(), sealed->end());
  }
  return out;
}

Result<DecryptedFrames> CipherContext::decrypt(ByteSpan pending) {
  DecryptedFrames result;
  std::size_t p = 0;
  while (pending.size() - p >= 2) {
    const std::size_t n = pending[p] | (static_cast<std::size_t>(pending[p + 1]) << 8);
    // The length prefix has arrived but not the whole frame. Nothing is consumed and the counter
    // stays put, so the same frame can be tried again with more data.
    if (pending.size() - p < 2 + n + kChachaTagSize) break;
    auto opened = chacha20_poly1305_open(key_.span(), nonce_for(counter_), pending.subspan(p, 2),
                                         pending.subspan(p + 2, n + kChachaTagSize));
    if (!opened) return Err{pairing_handshake_error("ChaCha20 decrypt failed")};
    // Only an opened frame moves the counter; the caller must not pass its bytes again, as they
    // would be tried with the next nonce.
    ++counter_;
    result.plaintext.insert(result.plaintext.end(), opened->begin(), opened->end());
    p += 2 + n + kChachaTagSize;
  }
  result.consumed = p;
  return result;
}

Result<EncryptedChannel> EncryptedChannel::create(ByteSpan secret, std::string_view write_salt,
                                                  std::string_view write_info, std::string_view read_salt,
                                                  std::string_view read_info) {
  auto write_key = derive(secret, write_salt, write_info);
  if (!write_key) return Err{pairing_handshake_error("HKDF write key failed")};
  auto read_key = derive(secret, read_salt, read_info);
  if (!read_key) return Err{pairing_handshake_error("HKDF read key failed")};
  return EncryptedChannel{CipherContext(*write_key), CipherContext(*read_key)};
}

Result<EncryptedChannel> EncryptedChannel::control(ByteSpan secret) {
  return create(secret, "Control-Salt", "Control-Read-Encryption-Key", "Control-Salt", "Control-Write-Encryption-Key");
}

Result<EncryptedChannel> EncryptedChannel::events(ByteSpan secret) {
  // Here the receiver writes with the key labelled for writing, the reverse of control().
  return create(secret, "Events-Salt", "Events-Write-Encryption-Key", "Events-Salt", "Events-Read-Encryption-Key");
}

}  // namespace tidewheel::crypto
