// Property lists made and read by Python's plistlib, an implementation
// independent of the one the receiver uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw_test {

// The binary plist of a Python expression, e.g. {"type": 110, "x": True}.
std::vector<std::uint8_t> py_plist(const std::string& python_expression);

// A plist read back as JSON with every dictionary in its stored key order; data
// values become hex text. Null when plistlib cannot read it.
nlohmann::ordered_json py_read_plist(const std::vector<std::uint8_t>& bytes);

}  // namespace tw_test
