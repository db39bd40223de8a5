// The key and IV of one screen-mirroring stream, derived from the session's
// 16-byte stream secret and the stream's connection id.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "tidewheel/bytes.hpp"

namespace tidewheel::crypto {

// SHA-512 of the label followed by the data, cut to 16 bytes.
std::array<std::uint8_t, 16> sha512_16(std::string_view label, ByteSpan data);

struct StreamKeyIv {
  SecretArray<16> key;
  SecretArray<16> iv;
};

// key = sha512_16("AirPlayStreamKey" + id in decimal, secret),
// iv  = sha512_16("AirPlayStreamIV" + id in decimal, secret).
StreamKeyIv derive_stream_key_iv(std::span<const std::uint8_t, 16> secret, std::uint64_t stream_connection_id);

}  // namespace tidewheel::crypto
