// TLV8 decoding of arbitrary bytes: never reads past the input, and whatever it
// decodes encodes and decodes back to the same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/tlv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tidewheel::crypto::TlvValues;
  const auto decoded = TlvValues::decode({data, size});
  if (!decoded) return 0;
  const auto again = TlvValues::decode(decoded->encode());
  if (!again || again->items().size() != decoded->items().size()) std::abort();
  for (std::size_t i = 0; i < decoded->items().size(); ++i) {
    const auto& a = decoded->items()[i];
    const auto& b = again->items()[i];
    if (a.type != b.type || a.value != b.value) std::abort();
  }
  return 0;
}
