// TLV8: the container of pairing bodies. Values longer than 255 bytes travel as
// consecutive fragments of one type.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tidewheel/bytes.hpp"

namespace tidewheel::crypto {

// TLV8 types used by pairing.
namespace tlv_type {
inline constexpr std::uint8_t kMethod = 0;
inline constexpr std::uint8_t kIdentifier = 1;
inline constexpr std::uint8_t kSalt = 2;
inline constexpr std::uint8_t kPublicKey = 3;
inline constexpr std::uint8_t kProof = 4;
inline constexpr std::uint8_t kEncryptedData = 5;
inline constexpr std::uint8_t kState = 6;
inline constexpr std::uint8_t kError = 7;
inline constexpr std::uint8_t kSignature = 10;
inline constexpr std::uint8_t kFlags = 19;
}  // namespace tlv_type

class TlvValues {
 public:
  struct Item {
    std::uint8_t type;
    Bytes value;
  };

  void add(std::uint8_t type, ByteSpan value);
  // The value of the first item of the type.
  std::optional<ByteSpan> get(std::uint8_t type) const;
  Bytes encode() const;
  // Nothing for malformed input (a lone type byte, or a length past the end);
  // nothing read before the fault is kept.
  static std::optional<TlvValues> decode(ByteSpan data);

  const std::vector<Item>& items() const noexcept { return items_; }

 private:
  std::vector<Item> items_;
};

}  // namespace tidewheel::crypto
