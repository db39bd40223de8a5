// HTTP Digest authentication (RFC 2617 with MD5, without qop) of SETUP.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidewheel::proto::digest {

inline constexpr std::string_view kRealm = "airplay";

// A fresh nonce of lower-case hex digits, cut to at most `length` (32 at most).
std::string generate_nonce(std::size_t length);

std::string md5_to_hex(const std::array<std::uint8_t, 16>& digest);

// The value of a field key="value": the part must start with the prefix and end
// with a closing quote of its own.
std::optional<std::string> extract_quoted(std::string_view part, std::string_view key);

std::string get_response(std::string_view username, std::string_view realm, std::string_view password,
                         std::string_view nonce, std::string_view method, std::string_view uri);

// Checks an Authorization header; the response is compared in constant time.
bool is_valid(std::string_view realm, std::string_view password, std::string_view nonce, std::string_view method,
              std::string_view uri, std::string_view authorization);

// The value of the WWW-Authenticate header of a 401 reply.
std::string challenge_header(std::string_view realm, std::string_view nonce);

}  // namespace tidewheel::proto::digest
