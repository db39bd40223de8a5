// Message digests over OpenSSL's EVP interface.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "tidewheel/bytes.hpp"

namespace tidewheel::crypto {

enum class Digest { Md5, Sha1, Sha256, Sha512 };

std::array<std::uint8_t, 16> md5(ByteSpan data);
std::array<std::uint8_t, 20> sha1(ByteSpan data);
std::array<std::uint8_t, 32> sha256(ByteSpan data);
std::array<std::uint8_t, 64> sha512(ByteSpan data);
// SHA-512 over the concatenation of the parts.
std::array<std::uint8_t, 64> sha512(std::initializer_list<ByteSpan> parts);

// A view of text as bytes.
inline ByteSpan as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tidewheel::crypto
