// Randomness for the whole library: always OpenSSL's RAND_bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tidewheel::util {

// Fills the buffer from RAND_bytes; aborts the process when the generator fails,
// since no caller can go on safely without random bytes.
void random_fill(std::span<std::uint8_t> out);

template <std::size_t N>
std::array<std::uint8_t, N> random_array() {
  std::array<std::uint8_t, N> out{};
  random_fill(out);
  return out;
}

}  // namespace tidewheel::util
