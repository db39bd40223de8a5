// The SRP-6a server against the published test vectors (1024-bit group, SHA-1),
// and the pair-setup group against OpenSSL's copy of the 3072-bit prime.
#include "crypto/srp.hpp"

#include <gtest/gtest.h>

#include "crypto/pairing_homekit.hpp"
#include "support/tools.hpp"

namespace tidewheel::crypto::srp {
namespace {

using tw_test::hex;
using tw_test::to_hex;

constexpr std::string_view kPrime1024 =
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE4"
    "8E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9A"
    "FD5138FE8376435B9FC61D2FC0EB06E3";

ossl::BignumPtr number(std::string_view hex_digits) {
  const auto bytes = hex(hex_digits);
  return ossl::BignumPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

std::string hex_of(const BIGNUM* n) { return to_hex(unpadded(n)); }

TEST(Srp, PublishedVectorsWithSha1AndThe1024BitGroup) {
  auto group = Group::create(kPrime1024, 2, Digest::Sha1, 128);
  ASSERT_TRUE(group);
  const auto salt = hex("BEB25379 D1A8581E B5A72767 3A2441EE");
  const auto b = number("E487CB59 D31AC550 471E81F0 0F6928E0 1DDA08E9 74A004F4 9E61F5D1 05284D20");
  const auto a_public = number(
      "61D5E490 F6F1B795 47B0704C 436F523D D0E560F0 C64115BB 72557EC4 4352E890 3211C046 92272D8B 2D1A5358 A2CF1B6E"
      "0BFCF99F 921530EC 8E393561 79EAE45E 42BA92AE ACED8251 71E1E8B9 AF6D9C03 E1327F44 BE087EF0 6530E69F 66615261"
      "EEF54073 CA11CF58 58F0EDFD FE15EFEA B349EF5D 76988A36 72FAC47B 0769447B");
  auto server = Server::create(*group, salt, "alice", "password123", b.get());
  ASSERT_TRUE(server) << server.error().to_string();

  EXPECT_EQ(hex_of(server->multiplier()), "7556aa045aef2cdd07abaf0f665c3e818913186f");
  EXPECT_EQ(hex_of(server->verifier()),
            "7e273de8696ffc4f4e337d05b4b375beb0dde1569e8fa00a9886d8129bada1f1822223ca1a605b530e379ba4729fdc59f105b478"
            "7e5186f5c671085a1447b52a48cf1970b4fb6f8400bbf4cebfbb168152e08ab5ea53d15c1aff87b2b9da6e04e058ad51cc72bfc9"
            "033b564e26480d78e955a5e29e7ab245db2be315e2099afb");
  EXPECT_EQ(hex_of(server->public_value()),
            "bd0c61512c692c0cb6d041fa01bb152d4916a1e77af46ae105393011baf38964dc46a0670dd125b95a981652236f99d9b681cbf8"
            "7837ec996c6da04453728610d0c6ddb58b318885d7d82c7f8deb75ce7bd4fbaa37089e6f9c6059f388838e7a00030b331eb76840"
            "910440b1b27aaeaeeb4012b7d7665238a8e3fb004b117b58");
  EXPECT_EQ(hex_of(server->scrambler(a_public.get()).get()), "ce38b9593487da98554ed47d70a7ae5f462ef019");
  auto premaster = server->premaster(a_public.get());
  ASSERT_TRUE(premaster);
  EXPECT_EQ(hex_of(premaster->get()),
            "b0dc82babcf30674ae450c0287745e7990a3381f63b387aaf271a10d233861e359b48220f7c4693c9ae12b0a6f67809f0876e2d0"
            "13800d6c41bb59b6d5979b5c00a172b4a2a5903a0bdcaf8a709585eb2afafa8f3499b200210dcc1f10eb33943cd67fc88a2f39a4"
            "be5bec4ec0a3212dc346d7e474b29ede8a469ffeca686e5a");
}

TEST(Srp, PairSetupGroupIsTheRfc3526Prime) {
  auto group = pair_setup_group();
  ASSERT_TRUE(group);
  ossl::BignumPtr reference(BN_get_rfc3526_prime_3072(nullptr));
  EXPECT_EQ(BN_cmp(group->prime(), reference.get()), 0);
  EXPECT_TRUE(BN_is_word(group->generator(), 5));
  EXPECT_EQ(group->digest(), Digest::Sha512);
  EXPECT_EQ(group->pad_length(), 384u);
  // k of the production group is the pairing helpers' hash of the padded N and g.
  auto server = pair_setup_server("3939");
  ASSERT_TRUE(server);
  const auto k = h_nn_pad(group->prime(), group->generator());
  EXPECT_EQ(BN_cmp(server->multiplier(), k.get()), 0);
  EXPECT_EQ(server->salt().size(), 16u);
}

TEST(Srp, RefusesAnANumberThatIsAMultipleOfN) {
  auto server = pair_setup_server("3939");
  ASSERT_TRUE(server);
  ossl::BignumPtr zero(BN_new());
  BN_zero(zero.get());
  ossl::BignumPtr twice_n(BN_new());
  BN_lshift1(twice_n.get(), server->group().prime());
  for (const BIGNUM* a : {static_cast<const BIGNUM*>(zero.get()), server->group().prime(),
                          static_cast<const BIGNUM*>(twice_n.get())}) {
    auto premaster = server->premaster(a);
    ASSERT_FALSE(premaster);
    EXPECT_EQ(premaster.error().to_string(), "crypto error: pairing handshake failed: A mod N is zero");
  }
}

TEST(Srp, GroupRejectsDigitsThatAreNoOddNumber) {
  for (std::string_view digits : {"", "XYZ", "12G4", "10"}) {
    auto group = Group::create(digits, 2, Digest::Sha1, 128);
    ASSERT_FALSE(group) << digits;
    EXPECT_EQ(group.error().to_string(), "crypto error: pairing handshake failed: Failed to parse N");
  }
}

TEST(Srp, PadsToTheGroupLengthAndLeavesLongerNumbersWhole) {
  auto group = Group::create(kPrime1024, 2, Digest::Sha1, 128);
  ASSERT_TRUE(group);
  const auto five = number("05");
  const auto padded = group->pad(five.get());
  ASSERT_EQ(padded.size(), 128u);
  EXPECT_EQ(padded.back(), 5);
  EXPECT_EQ(padded.front(), 0);
  const auto wide = number(std::string(129 * 2, 'a'));
  EXPECT_EQ(group->pad(wide.get()).size(), 129u);
}

}  // namespace
}  // namespace tidewheel::crypto::srp
