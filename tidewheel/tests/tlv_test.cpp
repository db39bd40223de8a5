/*
 * Round-trips type-length-value lists through TlvValues: add collects items, encode writes them as
 * bytes, and decode gives back the items or, for input that is cut off, a false result. The tests
 * pin the wire form first and then decode it again. The length field is one byte, so most of the
 * detail concerns values of 255 bytes and more, which are split on the way out and joined on the
 * way in.
 */
#include "crypto/tlv.hpp"

#include <gtest/gtest.h>

#include "support/tools.hpp"

namespace tidewheel::crypto {
namespace {

using tw_test::hex;
using tw_test::to_hex;

TEST(Tlv8, EmptyValue) {
  TlvValues values;
  values.add(tlv_type::kState, {});
  EXPECT_EQ(to_hex(values.encode()), "0600");
  auto decoded = TlvValues::decode(hex("0600"));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->items().size(), 1u);
  EXPECT_TRUE(decoded->get(tlv_type::kState)->empty());
  EXPECT_TRUE(TlvValues::decode({})->items().empty());
}

TEST(Tlv8, FragmentsAt255) {
  const std::vector<std::uint8_t> v300(300, 0xAB);
  TlvValues values;
  values.add(tlv_type::kPublicKey, v300);
  const auto encoded = values.encode();
  // The first fragment takes 2 + 255 bytes, indexes 0 to 256, so the second starts at 257 with
  // length 300 - 255 = 45; 257 + 2 + 45 = 304.
  ASSERT_EQ(encoded.size(), 304u);
  EXPECT_EQ(encoded[0], 3);
  EXPECT_EQ(encoded[1], 255);
  EXPECT_EQ(encoded[257], 3);
  EXPECT_EQ(encoded[258], 45);
  auto decoded = TlvValues::decode(encoded);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->items().size(), 1u);
  EXPECT_EQ(decoded->items()[0].value, v300);

  TlvValues exact;
  exact.add(tlv_type::kPublicKey, std::vector<std::uint8_t>(255, 1));
  // Exactly 255 bytes fit one fragment, 2 + 255, and no empty fragment follows to mark the end.
  EXPECT_EQ(exact.encode().size(), 257u);

  const std::vector<std::uint8_t> v510(510, 7);
  TlvValues two;
  two.add(tlv_type::kProof, v510);
  EXPECT_EQ(two.encode().size(), 514u);
  EXPECT_EQ(TlvValues::decode(two.encode())->items()[0].value, v510);
}

TEST(Tlv8, ContinuationMerge) {
  TlvValues values;
  // A full fragment followed by the same type means "continued", so on the wire these two items
  // look like one value of 265 bytes.
  values.add(tlv_type::kIdentifier, std::vector<std::uint8_t>(255, 1));
  values.add(tlv_type::kIdentifier, std::vector<std::uint8_t>(10, 2));
  auto merged = TlvValues::decode(values.encode());
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->items().size(), 1u);
  EXPECT_EQ(merged->items()[0].value.size(), 265u);

  TlvValues separate;
  // With 10 bytes the first fragment is not full, which ends its value; the next item of the same
  // type stays separate.
  separate.add(tlv_type::kIdentifier, std::vector<std::uint8_t>(10, 1));
  separate.add(tlv_type::kIdentifier, std::vector<std::uint8_t>(10, 2));
  auto kept = TlvValues::decode(separate.encode());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->items().size(), 2u);
  EXPECT_EQ(kept->get(tlv_type::kIdentifier)->front(), 1);  // the first item of the type
}

TEST(Tlv8, OrderAndLookup) {
  TlvValues values;
  const std::uint8_t state[] = {2};
  values.add(tlv_type::kState, state);
  values.add(tlv_type::kSalt, hex("00112233"));
  auto decoded = TlvValues::decode(values.encode());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->items()[0].type, tlv_type::kState);
  EXPECT_EQ(to_hex(*decoded->get(tlv_type::kSalt)), "00112233");
  EXPECT_FALSE(decoded->get(tlv_type::kProof));
}

TEST(Tlv8, TruncatedInput) {
  // A type without a length, the same after a complete item, a length of 5 with 2 bytes left, and
  // 254 of 255 announced bytes.
  EXPECT_FALSE(TlvValues::decode(hex("06")));
  EXPECT_FALSE(TlvValues::decode(hex("060102 07")));
  EXPECT_FALSE(TlvValues::decode(hex("0601 02 0705 0102")));
  auto short_value = hex("03ff");
  short_value.resize(2 + 254);
  EXPECT_FALSE(TlvValues::decode(short_value));
}

}  // namespace
}  // namespace tidewheel::crypto
