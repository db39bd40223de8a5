#include "raop/plist_value.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace tidewheel::raop::plist {
namespace {

// libplist 2.2 keeps the sign of an integer internally but offers only its
// unsigned 64-bit pattern; its XML form still writes a negative value with "-".
bool is_negative(plist_t node) {
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  if (xml == nullptr) return false;
  const bool negative = std::strstr(xml, "<integer>-") != nullptr;
  plist_to_xml_free(xml);
  return negative;
}

std::uint64_t read_be(const Bytes& data, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | data[at + i];
  return value;
}

// True when a string object of a binary property list holds a NUL. libplist
// keeps such a string whole but asserts (aborts the process) when a dictionary
// key like that is read, and no call reads a key with its length: a sender must
// not be able to abort the receiver, so such a list is refused before parsing.
// Anything malformed is left to libplist, which refuses it.
bool binary_strings_hold_nul(const Bytes& data) {
  constexpr std::size_t kHeader = 8;
  constexpr std::size_t kTrailer = 32;
  if (data.size() < kHeader + kTrailer || std::memcmp(data.data(), "bplist00", kHeader) != 0) return false;
  const std::size_t trailer = data.size() - kTrailer;
  const std::size_t offset_size = data[trailer + 6];
  const std::uint64_t objects = read_be(data, trailer + 8, 8);
  const std::uint64_t table = read_be(data, trailer + 24, 8);
  if (offset_size < 1 || offset_size > 8 || table > trailer || objects > (trailer - table) / offset_size) return false;
  for (std::uint64_t i = 0; i < objects; ++i) {
    const std::uint64_t at = read_be(data, static_cast<std::size_t>(table + i * offset_size), offset_size);
    if (at < kHeader || at >= trailer) continue;
    const std::uint8_t marker = data[at];
    const unsigned kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6) continue;  // ASCII and UTF-16 strings
    std::uint64_t count = marker & 0x0F;
    std::size_t start = static_cast<std::size_t>(at) + 1;
    if (count == 0x0F) {  // the length follows as an integer object
      if (start >= trailer || (data[start] >> 4) != 0x1) continue;
      const std::size_t width = std::size_t{1} << (data[start] & 0x0F);
      if (width > 8 || start + 1 + width > trailer) continue;
      count = read_be(data, start + 1, width);
      start += 1 + width;
    }
    const std::size_t unit = kind == 0x5 ? 1 : 2;
    if (count > (trailer - start) / unit) continue;
    for (std::size_t c = 0; c < count; ++c) {
      const std::size_t p = start + c * unit;
      if (data[p] == 0 && (unit == 1 || data[p + 1] == 0)) return true;
    }
  }
  return false;
}

}  // namespace

Ptr parse_any(const std::optional<Bytes>& body) {
  if (!body || body->empty() || body->size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  if (binary_strings_hold_nul(*body)) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(body->data()), static_cast<std::uint32_t>(body->size()), &root);
  return Ptr(root);
}

Ptr parse_dict(const std::optional<Bytes>& body) {
  Ptr owned = parse_any(body);
  if (!owned || plist_get_node_type(owned.get()) != PLIST_DICT) return nullptr;
  return owned;
}

std::optional<std::uint64_t> uint_of(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  std::uint64_t value = 0;
  plist_get_uint_val(node, &value);
  // Only values with the top bit set can be negative ones.
  if ((value >> 63) != 0 && is_negative(node)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> get_uint(plist_t dict, const char* key) { return uint_of(plist_dict_get_item(dict, key)); }

std::optional<std::uint64_t> get_int64_bits(plist_t dict, const char* key) {
  const plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  std::uint64_t value = 0;
  plist_get_uint_val(node, &value);
  if ((value >> 63) != 0 && !is_negative(node)) return std::nullopt;
  return value;
}

bool is_true(plist_t dict, const char* key) {
  const plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return false;
  std::uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

std::optional<std::string> get_string(plist_t dict, const char* key) {
  const plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  // By pointer and length: libplist asserts when a string holds a NUL (an XML
  // body can carry one), and a sender must not be able to abort the receiver.
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return std::string();
  return std::string(text, static_cast<std::size_t>(length));
}

plist_t get_array(plist_t dict, const char* key) {
  const plist_t node = plist_dict_get_item(dict, key);
  return node != nullptr && plist_get_node_type(node) == PLIST_ARRAY ? node : nullptr;
}

std::vector<std::string> keys(plist_t dict) {
  std::vector<std::string> out;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(dict, &iter);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, iter, &key, &value);
    if (key == nullptr) break;
    out.emplace_back(key);
    std::free(key);
  }
  std::free(iter);
  return out;
}

void put(plist_t dict, const char* key, plist_t value) { plist_dict_set_item(dict, key, value); }

std::optional<Bytes> to_binary(plist_t node) {
  char* data = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &data, &length);
  if (data == nullptr) return std::nullopt;
  Bytes out(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
  plist_to_bin_free(data);
  return out;
}

}  // namespace tidewheel::raop::plist
