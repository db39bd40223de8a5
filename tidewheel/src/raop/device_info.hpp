// What the receiver tells a sender about itself: the GET /info dictionary and the
// "updateInfo" request queued first on every event channel.
#pragma once

#include <cstdint>
#include <optional>

#include "raop/plist_value.hpp"
#include "tidewheel/bytes.hpp"

namespace tidewheel::raop {

class RaopShared;

inline constexpr std::uint64_t kFeatures = 0x527FFEE6;
inline constexpr const char* kModel = "AppleTV2,1";
inline constexpr const char* kProtocolVersion = "1.1";
inline constexpr const char* kSourceVersion = "366.0";

// 4 without a configured PIN; 0x204 with one, plus 0x400 once a client is paired.
// The same rule as the advertised "sf" and "flags".
std::uint64_t status_flags(bool pin_set, bool has_any_pairing);

// The device information dictionary, keys in the order senders read them;
// "displays" only when the receiver takes mirroring.
plist::Ptr device_info(const RaopShared& shared);

// The complete "updateInfo" request (head and binary plist body); nothing when
// the body cannot be serialized.
std::optional<Bytes> build_update_info_message(bool pin_set, bool has_any_pairing);

}  // namespace tidewheel::raop
