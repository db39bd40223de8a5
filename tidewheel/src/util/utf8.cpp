/*
 * Copies well-formed UTF-8 sequences whole and puts U+FFFD in place of the rest, so the result is
 * well-formed whatever comes in.
 */
#include "util/utf8.hpp"

#include <cstdint>

namespace tidewheel::util {

std::string utf8_lossy(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // The narrowed second byte shuts out overlong forms (E0, F0), surrogates (ED) and values
      // above U+10FFFF (F4).
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= need && i + j < in.size(); ++j) {
      const std::uint8_t c = byte(i + j);
      const std::uint8_t l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
      if (c < l || c > h) break;
    }
    if (j == need + 1) {
      out.append(in.substr(i, need + 1));
    } else {
      out += kReplacement;  // the valid prefix counts as one maximal subpart
    }
    // j is at least 1, so the loop moves on. The byte that broke a sequence is read again as a
    // possible start: E2 82 41 gives U+FFFD, then "A".
    i += j;
  }
  return out;
}

}  // namespace tidewheel::util
