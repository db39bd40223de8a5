#pragma once
// Readable names for table-driven tests, so a failing row is recognisable in CTest's list.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace unit {

inline std::string case_name(std::size_t index, std::string_view label) {
  std::string out = std::to_string(index) + "_";
  for (char c : label) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// For rows with a `name` member.
struct ByName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return case_name(info.index, info.param.name);
  }
};

}  // namespace unit
