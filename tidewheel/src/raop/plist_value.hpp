// Reading the property-list bodies of AirPlay 2 requests and building replies.
// A key of the wrong type reads as missing, and an integer counts only when it
// lies between 0 and 2^64 - 1, so a sender's odd value falls back to the default
// instead of failing the request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "tidewheel/bytes.hpp"

namespace tidewheel::raop::plist {

struct Free {
  void operator()(plist_t node) const noexcept { plist_free(node); }
};
using Ptr = std::unique_ptr<std::remove_pointer_t<plist_t>, Free>;

// The body as a dictionary (binary or XML); nothing for any other body.
Ptr parse_dict(const std::optional<Bytes>& body);
// Any property list (binary or XML) at the top level; nothing when unreadable.
Ptr parse_any(const std::optional<Bytes>& body);

// Values of a dictionary's keys; none when missing or of another type.
std::optional<std::uint64_t> get_uint(plist_t dict, const char* key);
// The integer's 64-bit pattern when it lies in the signed 64-bit range; none
// otherwise (missing, another type, 2^63 and above).
std::optional<std::uint64_t> get_int64_bits(plist_t dict, const char* key);
bool is_true(plist_t dict, const char* key);
std::optional<std::string> get_string(plist_t dict, const char* key);
// The node of an array value, else null.
plist_t get_array(plist_t dict, const char* key);
// A node's own integer value under the same rule as get_uint.
std::optional<std::uint64_t> uint_of(plist_t node);

std::vector<std::string> keys(plist_t dict);

// Builders; each takes ownership of `value`.
void put(plist_t dict, const char* key, plist_t value);
inline void put_uint(plist_t dict, const char* key, std::uint64_t value) { put(dict, key, plist_new_uint(value)); }
inline void put_string(plist_t dict, const char* key, const std::string& value) {
  put(dict, key, plist_new_string(value.c_str()));
}

// Binary serialization; nothing when libplist refuses.
std::optional<Bytes> to_binary(plist_t node);

}  // namespace tidewheel::raop::plist
