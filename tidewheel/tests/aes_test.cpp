/*
 * Checks AesCtr against a published vector, against keystream built block by block with OpenSSL's
 * ECB mode, and against the openssl command. Encryption works in place and the cipher keeps its
 * position between calls, so each check starts from a new cipher. Apart from the known answers,
 * the focus is on cuts inside a block and on carries in the counter.
 */
#include "crypto/aes.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "support/tools.hpp"

namespace tidewheel::crypto {
namespace {

using tw_test::hex;
using tw_test::to_hex;

const char* kKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* kCounter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
// 64 bytes, four blocks. The counter above ends in feff, so even this vector needs a carry after
// its first block.
const char* kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";
const char* kCipher =
    "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db03eab"
    "1e031dda2fbe03d1792170a0f3009cee";

// The input must not exceed 16 bytes; a shorter one is filled up with zeros.
std::array<std::uint8_t, 16> arr(const std::vector<std::uint8_t>& v) {
  std::array<std::uint8_t, 16> a{};
  std::copy(v.begin(), v.end(), a.begin());
  return a;
}

TEST(AesCtr, Sp800_38aF51) {
  auto cipher = AesCtr::create(arr(hex(kKey)), arr(hex(kCounter)));
  ASSERT_TRUE(cipher);
  auto data = hex(kPlain);
  ASSERT_TRUE(cipher->encrypt(data));
  EXPECT_EQ(to_hex(data), kCipher);
}

TEST(AesCtr, InputSplitAcrossCallsAtEveryPosition) {
  const auto plain = hex(kPlain);
  for (std::size_t cut = 0; cut <= plain.size(); ++cut) {
    // cut2 starts equal to cut, so an empty middle piece is covered too. With 5 and 12 the pieces
    // are 5, 7 and 52 bytes, and the second call must go on inside the first keystream block.
    for (std::size_t cut2 = cut; cut2 <= plain.size(); cut2 += 7) {
      auto cipher = AesCtr::create(arr(hex(kKey)), arr(hex(kCounter)));
      ASSERT_TRUE(cipher);
      auto data = plain;
      std::span<std::uint8_t> all(data);
      ASSERT_TRUE(cipher->encrypt(all.subspan(0, cut)));
      ASSERT_TRUE(cipher->encrypt(all.subspan(cut, cut2 - cut)));
      ASSERT_TRUE(cipher->encrypt(all.subspan(cut2)));
      EXPECT_EQ(to_hex(data), kCipher) << cut << "/" << cut2;
    }
  }
}

// The keystream of explicit counter blocks, computed with AES-128 in ECB mode.
std::vector<std::uint8_t> keystream_of_blocks(const std::vector<std::uint8_t>& key,
                                              const std::vector<std::vector<std::uint8_t>>& blocks) {
  std::vector<std::uint8_t> out;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (const auto& block : blocks) {
    // EVP_EncryptUpdate may write up to a block more than it is given, hence 32 bytes for 16.
    std::uint8_t enc[32];
    int len = 0;
    EVP_EncryptUpdate(ctx, enc, &len, block.data(), 16);
    out.insert(out.end(), enc, enc + 16);
  }
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

TEST(AesCtr, CounterCarriesThroughAllSixteenBytes) {
  const auto key = hex(kKey);
  struct Case {
    const char* start;
    const char* next;
  };
  // The carries cross into the upper eight bytes, wrap the whole counter to zero, and stop after
  // one byte.
  for (const Case& c : {Case{"00000000000000ffffffffffffffffff", "00000000000001000000000000000000"},
                        Case{"ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000"},
                        Case{"0102030405060708090a0b0c0d0e0fff", "0102030405060708090a0b0c0d0e1000"}}) {
    auto cipher = AesCtr::create(arr(key), arr(hex(c.start)));
    ASSERT_TRUE(cipher);
    // Encrypting zeros yields the keystream itself. The pieces of 13, 20 and 7 bytes straddle the
    // block boundaries at 16 and 32.
    std::vector<std::uint8_t> data(40, 0);  // 2.5 blocks of keystream, in pieces
    std::span<std::uint8_t> all(data);
    ASSERT_TRUE(cipher->encrypt(all.subspan(0, 13)));
    ASSERT_TRUE(cipher->encrypt(all.subspan(13, 20)));
    ASSERT_TRUE(cipher->encrypt(all.subspan(33)));
    auto third = arr(hex(c.next));
    // Adds one to a big-endian number, moving left only while a byte wraps to 0: a counter ending
    // in 1000 becomes 1001.
    for (int i = 15; i >= 0 && ++third[i] == 0; --i) {
    }
    const auto expected = keystream_of_blocks(key, {hex(c.start), hex(c.next), {third.begin(), third.end()}});
    EXPECT_EQ(to_hex(data), to_hex(std::vector<std::uint8_t>(expected.begin(), expected.begin() + 40))) << c.start;
  }
}

TEST(AesCtr, MatchesOpensslCommandLine) {
  tw_test::TempDir dir;
  const auto plain = hex(kPlain);
  const auto file = dir.write("in.bin", plain);
  // od and tr reduce the binary output to bare lowercase hex, the form to_hex has to match.
  const auto result = tw_test::run_command("openssl enc -aes-128-ctr -K " + std::string(kKey) +
                                           " -iv ffffffffffffffffffffffffffffffff -in " + file.string() +
                                           " | od -An -tx1 | tr -d ' \\n'");
  ASSERT_EQ(result.status, 0);
  auto cipher = AesCtr::create(arr(hex(kKey)), arr(hex("ffffffffffffffffffffffffffffffff")));
  ASSERT_TRUE(cipher);
  auto data = plain;
  ASSERT_TRUE(cipher->encrypt(data));
  EXPECT_EQ(to_hex(data), result.output);
}

}  // namespace
}  // namespace tidewheel::crypto
