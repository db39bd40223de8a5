/*
 * Parses two version texts and orders them by semantic versioning precedence. Parsing cuts off the
 * build metadata, then the pre-release part, and checks each piece; comparison goes through the
 * three core numbers first and the pre-release identifiers after them. The parsed form holds views
 * into the caller's text, so it must not outlive that text.
 */
#include "shell/plugins/update_version.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace shell {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") == std::string_view::npos;
}

bool leading_zero(std::string_view digits) { return digits.size() > 1 && digits.front() == '0'; }

// Empty pieces are kept: "1..2" gives "1", "" and "2". The identifier and digit checks then reject
// the empty one, so stray dots make a version invalid.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

struct Version {
  std::uint64_t core[3] = {};
  std::vector<std::string_view> prerelease;
};

std::optional<Version> parse_version(std::string_view text) {
  // The plus is looked for first because build metadata may contain hyphens: in "1.2.3+a-b" the
  // hyphen must not start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!is_identifier(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  // The first hyphen is the separator and later ones belong to the identifiers: "1.0.0-x-y" has
  // the single identifier "x-y".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.prerelease = split(text.substr(dash + 1), '.');
    for (auto id : v.prerelease)
      if (!is_identifier(id) || (is_digits(id) && leading_zero(id))) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    const auto part = core[static_cast<std::size_t>(i)];
    if (!is_digits(part) || leading_zero(part)) return std::nullopt;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v.core[i]);
    // A number beyond 64 bits, such as 18446744073709551616, is reported as out of range and makes
    // the version invalid instead of wrapping.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  }
  return v;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  const bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger; this also holds past 64 bits.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  } else if (an != bn) {
    // A numeric identifier ranks below one with letters or hyphens, so "1" comes before "rc".
    return an ? -1 : 1;
  }
  // Numbers reaching this line have equal length, so character order is numeric order. "9" against
  // "10" was already settled by length.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool is_semantic_version(std::string_view text) { return parse_version(text).has_value(); }

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (va->prerelease.empty() || vb->prerelease.empty()) {
    return va->prerelease.empty() == vb->prerelease.empty() ? 0 : (va->prerelease.empty() ? 1 : -1);
  }
  const std::size_t n = std::min(va->prerelease.size(), vb->prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const int c = compare_identifiers(va->prerelease[i], vb->prerelease[i]); c != 0) return c;
  }
  if (va->prerelease.size() == vb->prerelease.size()) return 0;
  // When all shared identifiers match, the longer list is newer: "rc" comes before "rc.1".
  return va->prerelease.size() < vb->prerelease.size() ? -1 : 1;
}

}  // namespace shell
