// Helpers of the playback control requests that tests check on their own.
#pragma once

#include <cstdint>

namespace tidewheel::raop::handlers_ap2 {

// The anchor's network time in nanoseconds from whole seconds and a 64-bit
// binary fraction (only its upper 32 bits count); saturates instead of wrapping.
std::uint64_t anchor_time_ns(std::uint64_t secs, std::uint64_t frac);

}  // namespace tidewheel::raop::handlers_ap2
