// ANNOUNCE bodies: the session description parser, then the ring built from
// what it found, never fault on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proto/sdp.hpp"
#include "raop/rtp_ring.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto sdp = tidewheel::proto::Sdp::parse(text);
  if (sdp.rtpmap) {
    const auto fmtp = sdp.fmtp ? std::optional<std::string_view>(*sdp.fmtp) : std::nullopt;
    auto ring = tidewheel::raop::RaopBuffer::build(*sdp.rtpmap, fmtp, std::nullopt);
    if (ring) (void)ring->dequeue(true);
  }
  return 0;
}
