#include "raop/plist_value.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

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

// What a body may make libplist build. libplist 2.2 copies a shared object once
// for every reference to it, recurses once per nesting level of a binary list and
// spends microseconds per node: a few megabytes crafted that way take it minutes
// or overflow its stack. Request bodies of this protocol hold a few hundred
// nodes, a few levels deep.
constexpr std::uint64_t kMaxNodes = 65536;
constexpr std::size_t kMaxDepth = 64;
// Bytes of strings and data as libplist would copy them, per byte of body.
constexpr std::uint64_t kMaxCopiesPerByte = 2;
constexpr std::uint64_t kMinCopyBudget = 65536;

// Checks a binary property list before libplist sees it: every object reachable
// from the top is looked at once, the expanded tree (shared objects counted per
// reference, as libplist copies them) must stay within the budgets above, and no
// string may hold a NUL. A string with a NUL makes libplist assert (abort the
// process) when it is read as a dictionary key, and no call reads a key with its
// length. Anything this walk does not understand is refused: the body then reads
// as unreadable, which the handlers answer like a missing one.
class BinaryCheck {
 public:
  explicit BinaryCheck(const Bytes& data)
      : data_(data), copy_budget_(std::max(kMinCopyBudget, kMaxCopiesPerByte * data.size())) {}

  bool acceptable() {
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kTrailer = 32;
    if (data_.size() < kHeader + kTrailer) return false;
    trailer_ = data_.size() - kTrailer;
    offset_size_ = data_[trailer_ + 6];
    ref_size_ = data_[trailer_ + 7];
    objects_ = read_be(data_, trailer_ + 8, 8);
    const std::uint64_t top = read_be(data_, trailer_ + 16, 8);
    table_ = read_be(data_, trailer_ + 24, 8);
    if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8) return false;
    if (table_ < kHeader || table_ > trailer_ || objects_ > (trailer_ - table_) / offset_size_) return false;
    return visit(top, 0).has_value();
  }

 private:
  struct Cost {
    std::uint64_t nodes = 0;
    std::uint64_t bytes = 0;
  };
  struct Seen {
    bool done = false;
    Cost cost;
  };

  bool within(const Cost& c) const { return c.nodes <= kMaxNodes && c.bytes <= copy_budget_; }

  std::optional<Cost> visit(std::uint64_t index, std::size_t depth) {
    if (index >= objects_ || depth > kMaxDepth) return std::nullopt;
    if (const auto it = seen_.find(index); it != seen_.end()) {
      if (!it->second.done) return std::nullopt;  // a cycle; libplist refuses it too
      return it->second.cost;
    }
    seen_.emplace(index, Seen{});
    const auto cost = measure(index, depth);
    if (!cost || !within(*cost)) return std::nullopt;
    seen_[index] = Seen{true, *cost};
    return cost;
  }

  // The count of a data, string or container object: the marker's low nibble,
  // or an integer object after the marker when the nibble is 0xF.
  std::optional<std::uint64_t> count_at(std::uint8_t low, std::size_t& pos) const {
    if (low != 0x0F) return low;
    if (pos >= trailer_ || (data_[pos] >> 4) != 0x1) return std::nullopt;
    const std::size_t width = std::size_t{1} << (data_[pos] & 0x0F);
    if (width > 8 || trailer_ - pos - 1 < width) return std::nullopt;
    const std::uint64_t count = read_be(data_, pos + 1, width);
    pos += 1 + width;
    return count;
  }

  std::optional<Cost> measure(std::uint64_t index, std::size_t depth) {
    const std::uint64_t offset =
        read_be(data_, static_cast<std::size_t>(table_ + index * offset_size_), offset_size_);
    if (offset < 8 || offset >= trailer_) return std::nullopt;
    const std::uint8_t marker = data_[offset];
    const std::uint8_t low = marker & 0x0F;
    std::size_t pos = static_cast<std::size_t>(offset) + 1;
    const auto fixed = [&](std::size_t width) -> std::optional<Cost> {
      if (trailer_ - pos < width) return std::nullopt;
      return Cost{1, 0};
    };
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x00 || marker == 0x08 || marker == 0x09) return Cost{1, 0};
        return std::nullopt;
      case 0x1:
        if (low > 4) return std::nullopt;
        return fixed(std::size_t{1} << low);
      case 0x2:
        if (low != 2 && low != 3) return std::nullopt;
        return fixed(std::size_t{1} << low);
      case 0x3:
        if (marker != 0x33) return std::nullopt;
        return fixed(8);
      case 0x8:
        return fixed(std::size_t{low} + 1);
      case 0x4:
      case 0x5:
      case 0x6: {
        const auto count = count_at(low, pos);
        const std::size_t unit = (marker >> 4) == 0x6 ? 2 : 1;
        if (!count || *count > (trailer_ - pos) / unit) return std::nullopt;
        const std::size_t length = static_cast<std::size_t>(*count) * unit;
        if ((marker >> 4) != 0x4 && holds_nul(pos, length, unit)) return std::nullopt;
        return Cost{1, length};
      }
      case 0xA:
      case 0xD: {
        const auto count = count_at(low, pos);
        const std::uint64_t refs_per_entry = (marker >> 4) == 0xD ? 2 : 1;
        if (!count || *count > (trailer_ - pos) / ref_size_ / refs_per_entry) return std::nullopt;
        Cost total{1, 0};
        const std::uint64_t refs = *count * refs_per_entry;
        for (std::uint64_t i = 0; i < refs; ++i) {
          const std::uint64_t child = read_be(data_, pos + static_cast<std::size_t>(i) * ref_size_, ref_size_);
          const auto cost = visit(child, depth + 1);
          if (!cost) return std::nullopt;
          total.nodes += cost->nodes;
          total.bytes += cost->bytes;
          if (!within(total)) return std::nullopt;
        }
        return total;
      }
      default:
        return std::nullopt;
    }
  }

  bool holds_nul(std::size_t start, std::size_t length, std::size_t unit) const {
    const std::uint8_t* p = data_.data() + start;
    if (unit == 1) return std::memchr(p, 0, length) != nullptr;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
      if (p[i] == 0 && p[i + 1] == 0) return true;
    }
    return false;
  }

  const Bytes& data_;
  const std::uint64_t copy_budget_;
  std::size_t trailer_ = 0;
  std::size_t offset_size_ = 0;
  std::size_t ref_size_ = 0;
  std::uint64_t objects_ = 0;
  std::uint64_t table_ = 0;
  std::unordered_map<std::uint64_t, Seen> seen_;
};

// The same budget for an XML list, counted from its markup in one pass: every
// node is an element, so the elements bound the nodes, and open tags that are
// not closed at once give the nesting depth.
bool xml_within_budget(const Bytes& data) {
  std::uint64_t elements = 0;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '<') continue;
    if (++elements > 2 * kMaxNodes + 8) return false;
    const std::uint8_t next = i + 1 < data.size() ? data[i + 1] : 0;
    if (next == '/') {
      if (depth > 0) --depth;
      continue;
    }
    if (next == '?' || next == '!') continue;
    const auto* close = static_cast<const std::uint8_t*>(std::memchr(data.data() + i, '>', data.size() - i));
    if (close == nullptr) return true;  // unterminated: libplist refuses it
    if (close[-1] != '/' && ++depth > kMaxDepth + 1) return false;  // +1: the <plist> element
    i = static_cast<std::size_t>(close - data.data());
  }
  return true;
}

bool within_parse_budget(const Bytes& data) {
  constexpr std::string_view kBinaryMagic = "bplist00";
  if (data.size() >= kBinaryMagic.size() && std::memcmp(data.data(), kBinaryMagic.data(), kBinaryMagic.size()) == 0) {
    return BinaryCheck(data).acceptable();
  }
  return xml_within_budget(data);
}

}  // namespace

Ptr parse_any(const std::optional<Bytes>& body) {
  if (!body || body->empty() || body->size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  if (!within_parse_budget(*body)) return nullptr;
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
