/*
 * Fills a buffer of any length from OpenSSL or ends the process.
 */
#include "util/random.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

namespace tidewheel::util {

void random_fill(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // RAND_bytes takes its length as an int, so larger buffers are filled in pieces.
    const std::size_t chunk = out.size() > INT_MAX ? INT_MAX : out.size();
    if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
      std::fputs("tidewheel: RAND_bytes failed\n", stderr);
      std::abort();
    }
    out = out.subspan(chunk);
  }
}

}  // namespace tidewheel::util
