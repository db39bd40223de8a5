// The framing shared by the encrypted control connection and the event channel:
// frames of a 2-byte little-endian length, ChaCha20-Poly1305 ciphertext and tag,
// the length as associated data and a per-direction frame counter as nonce.
#pragma once

#include <cstdint>
#include <string_view>

#include "tidewheel/bytes.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

inline constexpr std::size_t kMaxFramePlaintext = 1024;
inline constexpr std::size_t kFrameOverhead = 2 + 16;

struct DecryptedFrames {
  Bytes plaintext;
  std::size_t consumed = 0;
};

// One direction of one channel.
class CipherContext {
 public:
  CipherContext() = default;
  explicit CipherContext(const SecretArray<32>& key) : key_(key) {}

  // Frames of at most 1024 plaintext bytes each; "empty plaintext" for no input.
  Result<Bytes> encrypt(ByteSpan plaintext);
  // Every complete frame at the front of `pending`; an incomplete tail is left
  // unconsumed.
  Result<DecryptedFrames> decrypt(ByteSpan pending);

  std::uint64_t counter() const noexcept { return counter_; }

 private:
  SecretArray<32> key_;
  std::uint64_t counter_ = 0;
};

struct EncryptedChannel {
  CipherContext write;  // what the receiver sends
  CipherContext read;   // what the receiver receives

  // Both keys are HKDF-SHA-512 of the secret, 32 bytes each.
  static Result<EncryptedChannel> create(ByteSpan secret, std::string_view write_salt, std::string_view write_info,
                                         std::string_view read_salt, std::string_view read_info);
  // The control connection's labels: the receiver writes with the key named for
  // reading, as senders expect.
  static Result<EncryptedChannel> control(ByteSpan secret);
  static Result<EncryptedChannel> events(ByteSpan secret);
};

}  // namespace tidewheel::crypto
