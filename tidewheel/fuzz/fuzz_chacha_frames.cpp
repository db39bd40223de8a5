// The ChaCha20-Poly1305 framing of the control connection and the event channel
// as the reading side meets it: any pending bytes are decrypted or refused
// without reading past them, and what the writing side frames comes back whole
// however the bytes are cut on the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crypto/chacha_transport.hpp"

namespace {

using namespace tidewheel;

SecretArray<32> channel_key() {
  SecretArray<32> key;
  for (std::size_t i = 0; i < key.size(); ++i) key.bytes[i] = static_cast<std::uint8_t>(0x40 + 3 * i);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteSpan input(data, size);
  crypto::CipherContext stranger(channel_key());
  if (auto frames = stranger.decrypt(input)) {
    if (frames->consumed > size) std::abort();
  }

  if (size < 2) return 0;
  crypto::CipherContext write(channel_key());
  crypto::CipherContext read(channel_key());
  const ByteSpan message = input.subspan(1);
  auto wire = write.encrypt(message);
  if (!wire) std::abort();
  // Delivered in pieces of a size the input chooses.
  const std::size_t piece = std::size_t{data[0]} + 1;
  Bytes pending;
  Bytes received;
  for (std::size_t at = 0; at < wire->size(); at += piece) {
    const std::size_t n = std::min(piece, wire->size() - at);
    pending.insert(pending.end(), wire->begin() + static_cast<std::ptrdiff_t>(at),
                   wire->begin() + static_cast<std::ptrdiff_t>(at + n));
    auto frames = read.decrypt(pending);
    if (!frames || frames->consumed > pending.size()) std::abort();
    received.insert(received.end(), frames->plaintext.begin(), frames->plaintext.end());
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frames->consumed));
  }
  if (!pending.empty() || !std::equal(received.begin(), received.end(), message.begin(), message.end())) std::abort();
  if (read.counter() != write.counter()) std::abort();
  return 0;
}
