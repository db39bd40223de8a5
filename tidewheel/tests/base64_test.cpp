/*
 * Checks base64_encode and base64_decode against fixed strings: encoding leaves the padding off,
 * while decoding works with or without it and refuses malformed text.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include "support/tools.hpp"

namespace tidewheel::util {
namespace {

TEST(Base64, EncodesWithoutPadding) {
  EXPECT_EQ(base64_encode(tw_test::bytes_of("")), "");
  EXPECT_EQ(base64_encode(tw_test::bytes_of("f")), "Zg");
  EXPECT_EQ(base64_encode(tw_test::bytes_of("fo")), "Zm8");
  EXPECT_EQ(base64_encode(tw_test::bytes_of("foo")), "Zm9v");
  // The bits 11111011 11111111 split into 62, 63 and 60, which covers the two symbols that are
  // neither letters nor digits.
  EXPECT_EQ(base64_encode(tw_test::hex("fbff")), "+/8");
}

TEST(Base64, DecodesWithOrWithoutPadding) {
  for (const char* text : {"Zm9vYg", "Zm9vYg=="}) {
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(tw_test::text_of(*decoded), "foob");
  }
  EXPECT_EQ(tw_test::text_of(*base64_decode("Zm8=")), "fo");
  EXPECT_TRUE(base64_decode("")->empty());
}

TEST(Base64, AcceptsNonZeroTrailingBits) {
  // The h is 33, one more than g, and that extra bit is among the four left over after the first
  // byte.
  auto decoded = base64_decode("Zh");  // "Zg" is canonical for "f"
  ASSERT_TRUE(decoded);
  EXPECT_EQ(tw_test::text_of(*decoded), "f");
}

TEST(Base64, RejectsMalformedText) {
  for (const char* text : {"Z", "Zm9vY", "Zm9v*", "Zm=9", "Zg=", "Zg===", "Zm8==", "Zm 9v", "-_8"}) {
    EXPECT_FALSE(base64_decode(text)) << text;
  }
}

}  // namespace
}  // namespace tidewheel::util
