#include "crypto/ed25519.hpp"

#include <gtest/gtest.h>

#include "crypto/pairing.hpp"
#include "support/tools.hpp"

namespace tidewheel::crypto {
namespace {

using tw_test::hex;
using tw_test::to_hex;

struct Vector {
  const char* seed;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032, 7.1, tests 1 to 3.
const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
     "24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
     "eeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed2"
     "8dc027beceea1ec40a"},
};

template <std::size_t N>
std::array<std::uint8_t, N> arr(const char* text) {
  const auto v = hex(text);
  std::array<std::uint8_t, N> a{};
  std::copy(v.begin(), v.end(), a.begin());
  return a;
}

TEST(Ed25519, Rfc8032VectorsFromSeed) {
  for (const auto& v : kVectors) {
    auto key = Ed25519Key::from_seed(arr<32>(v.seed));
    ASSERT_TRUE(key);
    EXPECT_EQ(to_hex(key->public_key()), v.public_key);
    auto signature = key->sign(hex(v.message));
    ASSERT_TRUE(signature);
    EXPECT_EQ(to_hex(*signature), v.signature);
    EXPECT_TRUE(ed25519_verify(key->public_key(), hex(v.message), *signature));
    EXPECT_TRUE(ed25519_public_key_valid(key->public_key()));
  }
}

TEST(Ed25519, AlteredMessageOrSignatureFails) {
  const auto& v = kVectors[2];
  const auto pub = arr<32>(v.public_key);
  auto sig = arr<64>(v.signature);
  EXPECT_FALSE(ed25519_verify(pub, hex("af83"), sig));
  sig[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(pub, hex(v.message), sig));
}

TEST(Ed25519, PublicKeyValidity) {
  // y = 2 is not on the curve; y = 1 (the neutral point) is; y >= p is not canonical.
  auto y2 = arr<32>("0200000000000000000000000000000000000000000000000000000000000000");
  EXPECT_FALSE(ed25519_public_key_valid(y2));
  auto y1 = arr<32>("0100000000000000000000000000000000000000000000000000000000000000");
  EXPECT_TRUE(ed25519_public_key_valid(y1));
  auto y1_negative_zero = arr<32>("0100000000000000000000000000000000000000000000000000000000000080");
  EXPECT_FALSE(ed25519_public_key_valid(y1_negative_zero));
  auto p = arr<32>("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_FALSE(ed25519_public_key_valid(p));
  // Random keys are always valid.
  for (int i = 0; i < 20; ++i) {
    auto key = Ed25519Key::generate();
    ASSERT_TRUE(key);
    EXPECT_TRUE(ed25519_public_key_valid(key->public_key()));
  }
}

TEST(Pairing, GenerateMakesANewKeyEachTime) {
  auto a = Pairing::generate();
  auto b = Pairing::generate();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a->public_key(), b->public_key());
  const auto message = tw_test::bytes_of("legacy");
  auto signature = a->signing_key().sign(message);
  ASSERT_TRUE(signature);
  EXPECT_TRUE(ed25519_verify(a->public_key(), message, *signature));
  EXPECT_FALSE(ed25519_verify(b->public_key(), message, *signature));
}

}  // namespace
}  // namespace tidewheel::crypto
