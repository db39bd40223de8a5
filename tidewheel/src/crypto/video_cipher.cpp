/*
 * Builds the counter-mode cipher from a derived key and IV, passing on any creation error.
 */
#include "crypto/video_cipher.hpp"

namespace tidewheel::crypto {

Result<VideoCipher> VideoCipher::create(const StreamKeyIv& key_iv) {
  auto ctr = AesCtr::create(key_iv.key.span(), key_iv.iv.span());
  if (!ctr) return Err{std::move(ctr).error()};
  return VideoCipher(std::move(*ctr));
}

}  // namespace tidewheel::crypto
