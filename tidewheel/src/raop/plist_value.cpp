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

}  // namespace

Ptr parse_dict(const std::optional<Bytes>& body) {
  if (!body || body->empty() || body->size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(body->data()), static_cast<std::uint32_t>(body->size()), &root);
  Ptr owned(root);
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
