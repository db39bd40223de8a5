// VideoCipher: the AES-128-CTR stream of one mirroring connection. The stream runs
// over the video payloads only, end to end, so a payload may stop in the middle of
// a counter block and the next one goes on from there.
#pragma once

#include <cstdint>
#include <span>

#include "crypto/aes.hpp"
#include "crypto/video_key.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::crypto {

class VideoCipher {
 public:
  static Result<VideoCipher> create(const StreamKeyIv& key_iv);

  // Decrypts in place, continuing the keystream where the last call left it.
  Result<void> decrypt(std::span<std::uint8_t> buffer) { return ctr_.decrypt(buffer); }

 private:
  explicit VideoCipher(AesCtr ctr) : ctr_(std::move(ctr)) {}
  // OpenSSL's counter mode keeps the unused tail of the last keystream block
  // between updates and increments the whole 128-bit block, which is this stream.
  AesCtr ctr_;
};

}  // namespace tidewheel::crypto
