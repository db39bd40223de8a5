/*
 * Converts between a list of typed values and the flat byte form of type, length and data. The
 * list keeps its order and may hold a type more than once. encode splits long values into
 * fragments, and decode joins them again by looking at the length gathered so far.
 */
#include "crypto/tlv.hpp"

#include <algorithm>

namespace tidewheel::crypto {

void TlvValues::add(std::uint8_t type, ByteSpan value) { items_.push_back({type, Bytes(value.begin(), value.end())}); }

std::optional<ByteSpan> TlvValues::get(std::uint8_t type) const {
  const auto it = std::find_if(items_.begin(), items_.end(), [type](const Item& item) { return item.type == type; });
  if (it == items_.end()) return std::nullopt;
  // The span views the stored bytes, so it must not outlive this object.
  return ByteSpan(it->value);
}

Bytes TlvValues::encode() const {
  Bytes out;
  for (const auto& item : items_) {
    if (item.value.empty()) {
      out.push_back(item.type);
      out.push_back(0);
      continue;
    }
    // 300 bytes become fragments of 255 and 45; exactly 255 bytes become one fragment, with no
    // empty one after it.
    for (std::size_t offset = 0; offset < item.value.size(); offset += 255) {
      const std::size_t length = std::min<std::size_t>(255, item.value.size() - offset);
      out.push_back(item.type);
      out.push_back(static_cast<std::uint8_t>(length));
      out.insert(out.end(), item.value.begin() + static_cast<std::ptrdiff_t>(offset),
                 item.value.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
  }
  return out;
}

std::optional<TlvValues> TlvValues::decode(ByteSpan data) {
  TlvValues values;
  std::size_t pos = 0;
  while (pos < data.size()) {
    if (pos + 1 >= data.size()) return std::nullopt;
    const std::uint8_t type = data[pos];
    const std::size_t length = data[pos + 1];
    // The check above ensures pos + 2 <= size, so this subtraction cannot wrap around.
    if (length > data.size() - pos - 2) return std::nullopt;
    const auto fragment = data.subspan(pos + 2, length);
    // A value whose accumulated length is a non-zero multiple of 255 continues
    // in the next fragment of the same type.
    auto& items = values.items_;
    // After 255 + 45 = 300 bytes the remainder is 45, so another fragment of that type starts a
    // new item.
    if (!items.empty() && items.back().type == type && !items.back().value.empty() &&
        items.back().value.size() % 255 == 0) {
      items.back().value.insert(items.back().value.end(), fragment.begin(), fragment.end());
    } else {
      items.push_back({type, Bytes(fragment.begin(), fragment.end())});
    }
    pos += 2 + length;
  }
  return values;
}

}  // namespace tidewheel::crypto
