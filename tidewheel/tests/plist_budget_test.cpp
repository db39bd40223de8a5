// Property-list bodies crafted to make the parser work for minutes, copy a
// string a million times or recurse until the stack ends: each is refused as
// unreadable, and the receiver program answers one of the body limit's size at
// once over a real socket. Ordinary lists, shared keys included, still read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "proto/http.hpp"
#include "raop/plist_value.hpp"
#include "support/loopback.hpp"
#include "support/plist_py.hpp"
#include "support/receiver_process.hpp"
#include "support/tools.hpp"

namespace tidewheel::raop {
namespace {

using namespace tw_test;

void put_be(Bytes& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A binary list of the given objects (4-byte offsets), or of objects placed at
// explicit offsets when `offsets` is given.
Bytes bplist(const std::vector<Bytes>& objects, std::uint64_t top, std::size_t ref_size,
             std::vector<std::uint64_t> offsets = {}) {
  Bytes out = bytes_of("bplist00");
  const bool place = offsets.empty();
  for (const auto& object : objects) {
    if (place) offsets.push_back(out.size());
    out.insert(out.end(), object.begin(), object.end());
  }
  const std::uint64_t table = out.size();
  for (const auto offset : offsets) put_be(out, offset, 4);
  out.insert(out.end(), 6, 0);
  out.push_back(4);
  out.push_back(static_cast<std::uint8_t>(ref_size));
  put_be(out, offsets.size(), 8);
  put_be(out, top, 8);
  put_be(out, table, 8);
  return out;
}

Bytes counted(std::uint8_t kind, std::uint64_t count) {
  Bytes out{static_cast<std::uint8_t>(kind << 4 | 0x0F), 0x12};
  put_be(out, count, 4);
  return out;
}

Bytes ascii(std::size_t length) {
  Bytes out = counted(0x5, length);
  out.insert(out.end(), length, 'a');
  return out;
}

Bytes array(const std::vector<std::uint64_t>& refs, std::size_t ref_size) {
  Bytes out = counted(0xA, refs.size());
  for (const auto ref : refs) put_be(out, ref, ref_size);
  return out;
}

// Worst cases within a body of about `size` bytes.
Bytes one_string_behind_every_offset(std::size_t size) {
  const std::size_t entries = size / 2 / 4;
  return bplist({ascii(size / 2)}, 0, 1, std::vector<std::uint64_t>(entries, 8));
}

Bytes one_string_referenced_everywhere(std::size_t size) {
  return bplist({array(std::vector<std::uint64_t>(size / 2, 1), 1), ascii(size / 2)}, 0, 1);
}

Bytes arrays_nested(std::size_t depth) {
  std::vector<Bytes> objects;
  for (std::size_t i = 0; i + 1 < depth; ++i) objects.push_back(array({i + 1}, 4));
  objects.push_back(Bytes{0x09});
  return bplist(objects, 0, 4);
}

// Strings that begin every four bytes and each run for 65278 bytes, over the
// heads of the strings after them: no byte of them is NUL.
Bytes overlapping_strings(std::size_t size) {
  constexpr std::size_t kLength = 0xFEFE;
  const std::size_t count = (size - kLength - 64) / 12;
  Bytes region;
  std::vector<std::uint64_t> offsets{0};  // the top array's, set below
  std::vector<std::uint64_t> refs;
  for (std::size_t i = 0; i < count; ++i) {
    offsets.push_back(8 + region.size());
    refs.push_back(i + 1);
    region.insert(region.end(), {0x5F, 0x11, 0xFE, 0xFE});
  }
  region.insert(region.end(), kLength, 'a');
  offsets[0] = 8 + region.size();
  const Bytes top = array(refs, 4);
  region.insert(region.end(), top.begin(), top.end());
  return bplist({region}, 0, 4, offsets);
}

Bytes xml(const std::string& inner) {
  return bytes_of("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + inner + "</plist>");
}

std::string repeat(const std::string& text, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

TEST(PlistBudget, CraftedListsAreRefused) {
  const std::size_t size = 1 << 20;
  const struct {
    const char* name;
    Bytes body;
  } cases[] = {
      {"one string referenced from every slot of an array", one_string_referenced_everywhere(size)},
      {"arrays nested 66 deep", arrays_nested(66)},
      {"strings overlapping to the end", overlapping_strings(size)},
      {"an array that holds itself", bplist({array({0}, 1)}, 0, 1)},
      {"a reference past the objects", bplist({array({7}, 1)}, 0, 1)},
      {"a string longer than the body", bplist({counted(0x5, 1000)}, 0, 1)},
      {"a string with a NUL reached only as an array element",
       bplist({array({1, 1}, 1), Bytes{0x53, 'a', 0, 'b'}}, 0, 1)},
      {"XML arrays nested 70 deep", xml(repeat("<array>", 70) + repeat("</array>", 70))},
      {"XML with 200000 elements", xml("<array>" + repeat("<true/>", 200000) + "</array>")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(plist::parse_any(c.body)) << c.name;
  }
}

TEST(PlistBudget, OrdinaryListsStillRead) {
  // plistlib writes a repeated string once and refers to it from every place.
  const auto shared = plist::parse_dict(py_plist(R"({"streams": [{"type": "x"}, {"type": "x"}], "type": "x"})"));
  ASSERT_TRUE(shared);
  EXPECT_EQ(plist::get_string(shared.get(), "type"), "x");
  EXPECT_EQ(plist_array_get_size(plist::get_array(shared.get(), "streams")), 2u);

  const auto behind_offsets = plist::parse_any(one_string_behind_every_offset(1 << 20));
  ASSERT_TRUE(behind_offsets);
  EXPECT_EQ(plist_get_node_type(behind_offsets.get()), PLIST_STRING);
  EXPECT_TRUE(plist::parse_any(arrays_nested(40)));
  const auto data = plist::parse_dict(py_plist(R"({"data": b"\x00" * 100000, "n": [1, 2.5, True]})"));
  ASSERT_TRUE(data);
  EXPECT_EQ(plist::keys(data.get()), (std::vector<std::string>{"data", "n"}));
  const auto from_xml = plist::parse_dict(xml("<dict><key>rate</key><integer>1</integer></dict>"));
  ASSERT_TRUE(from_xml);
  EXPECT_EQ(plist::get_uint(from_xml.get(), "rate"), 1u);
}

// The requests that read a property list before any pairing, each with a
// crafted body of the body limit's size.
TEST(PlistBudget, ReceiverAnswersCraftedBodiesOfTheLimitAtOnce) {
  ReceiverProcess receiver({"--bind", "127.0.0.1"});
  ASSERT_GT(receiver.port(), 0);
  const std::size_t limit = proto::HttpRequest::kMaxBodyBytes;
  const struct {
    const char* head;
    std::function<Bytes()> body;
  } cases[] = {
      {"SETRATEANCHORTIME rtsp://127.0.0.1/1", [&] { return one_string_behind_every_offset(limit - 64); }},
      {"FLUSHBUFFERED rtsp://127.0.0.1/1", [&] { return one_string_referenced_everywhere(limit - 64); }},
      {"POST /command", [&] { return overlapping_strings(limit - 64); }},
      {"SETUP rtsp://127.0.0.1/1", [&] { return arrays_nested((limit - 64) / 16); }},
      {"SETPEERS rtsp://127.0.0.1/1",
       [&] { return xml("<array>" + repeat("<true/>", (limit - 200) / 7) + "</array>"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const Bytes body = c.body();
    ASSERT_LE(body.size(), limit);
    Client client(receiver.port());
    ASSERT_TRUE(client.send(std::string(c.head) + " RTSP/1.0\r\nCSeq: 7\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n"));
    ASSERT_TRUE(client.send(body));
    const auto sent = std::chrono::steady_clock::now();
    const std::string reply = client.read_reply(10s);
    const auto elapsed = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(reply.substr(0, 24), "RTSP/1.0 200 OK\r\nCSeq: 7");
    EXPECT_LT(elapsed, 1s);
  }
  EXPECT_EQ(receiver.stop(), 0);
}

}  // namespace
}  // namespace tidewheel::raop
