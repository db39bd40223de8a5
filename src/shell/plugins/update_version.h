#pragma once
// Which of two release versions is the newer, by the rules of semantic versioning.

#include <optional>
#include <string_view>

namespace shell {

// True when the text is a semantic version ("1.2.3", "1.2.3-rc.1", "1.2.3+build.7").
bool is_semantic_version(std::string_view text);

// -1, 0 or 1 as `a` is older than, the same as or newer than `b` (build metadata does not count);
// empty when either is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace shell
