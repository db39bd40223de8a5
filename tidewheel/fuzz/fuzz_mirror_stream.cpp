// A mirroring connection's bytes as the stream reads them: 128-byte headers and
// their payloads, classified, video payloads decrypted with the stream's
// counter-mode cipher. However the payloads are cut, the keystream must run on
// as one stream over them, so a second cipher over their concatenation has to
// give the same bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/video_cipher.hpp"
#include "crypto/video_key.hpp"
#include "raop/video_stream.hpp"

namespace {

using namespace tidewheel;

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 16> secret{};
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i * 13 + 1);
  const auto key_iv = crypto::derive_stream_key_iv(secret, size);
  auto piecewise = crypto::VideoCipher::create(key_iv);
  auto whole = crypto::VideoCipher::create(key_iv);
  if (!piecewise || !whole) std::abort();

  std::vector<std::uint8_t> clear;
  std::vector<std::uint8_t> decrypted;
  std::size_t at = 0;
  while (at + raop::video_stream::kHeaderSize <= size) {
    const std::uint8_t* header = data + at;
    at += raop::video_stream::kHeaderSize;
    std::size_t length = le32(header);
    if (length > raop::video_stream::kMaxPayload) break;  // the stream ends there
    if (length > size - at) length = size - at;
    std::vector<std::uint8_t> payload(data + at, data + at + length);
    at += length;
    const auto kind = raop::video_stream::classify(header[4], payload);
    if (kind == raop::PacketKind::payload()) {
      clear.insert(clear.end(), payload.begin(), payload.end());
      if (!piecewise->decrypt(payload)) std::abort();
      decrypted.insert(decrypted.end(), payload.begin(), payload.end());
    } else if (header[4] == 0) {
      std::abort();  // type 0 is always video
    }
  }
  if (!whole->decrypt(clear)) std::abort();
  if (clear != decrypted) std::abort();
  return 0;
}
