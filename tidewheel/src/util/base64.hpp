// The receiver's base64 variant: standard alphabet; "=" optional when decoding and
// non-zero trailing bits accepted; no padding when encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tidewheel/bytes.hpp"

namespace tidewheel::util {

std::string base64_encode(ByteSpan bytes);
// Nothing for a character outside the alphabet, a length that cannot end a
// quantum (4n + 1), or padding that is misplaced or of the wrong count.
std::optional<Bytes> base64_decode(std::string_view text);

}  // namespace tidewheel::util
