// Any request body read as a property list, binary or XML, up to the request
// body limit: reading it never faults, and every value the handlers ask for can
// be read. scripts/test-sanitizers runs it with a per-input time limit so that
// work growing faster than the body's length shows up as a failure.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "raop/plist_value.hpp"

using namespace tidewheel;

namespace {

void read_all(plist_t node, int depth) {
  if (node == nullptr || depth > 100) return;
  switch (plist_get_node_type(node)) {
    case PLIST_DICT:
      for (const auto& key : raop::plist::keys(node)) {
        (void)raop::plist::get_string(node, key.c_str());
        (void)raop::plist::get_uint(node, key.c_str());
        (void)raop::plist::get_int64_bits(node, key.c_str());
        (void)raop::plist::is_true(node, key.c_str());
        read_all(plist_dict_get_item(node, key.c_str()), depth + 1);
      }
      break;
    case PLIST_ARRAY:
      for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        const plist_t item = plist_array_get_item(node, i);
        (void)raop::plist::uint_of(item);
        read_all(item, depth + 1);
      }
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<Bytes> body = Bytes(data, data + size);
  const auto root = raop::plist::parse_any(body);
  read_all(root.get(), 0);
  return 0;
}
