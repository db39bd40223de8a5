// What a sender writes on the event channel, in the pieces the socket hands
// over: the channel decrypts what it can, stops at the first frame that fails,
// and never holds more than one incomplete frame and one read's worth of bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/chacha_transport.hpp"
#include "raop/event_channel.hpp"

namespace {

using namespace tidewheel;

constexpr std::size_t kLargestFrame = 2 + 65535 + 16;
constexpr std::size_t kReadSize = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::array<std::uint8_t, 32> secret{7, 1, 2, 3};
  auto channel = crypto::EncryptedChannel::events(secret);
  if (!channel) std::abort();
  raop::EventInbound inbound(std::move(channel->read));
  std::size_t at = 0;
  while (at < size) {
    const std::size_t n = std::min<std::size_t>(std::size_t{data[at]} * 17 + 1, std::min(kReadSize, size - at));
    (void)inbound.on_bytes(ByteSpan(data + at, n));
    at += n;
    if (inbound.pending_size() > kLargestFrame + kReadSize) std::abort();
    if (inbound.failed() && inbound.pending_size() != 0) std::abort();
  }
  return 0;
}
