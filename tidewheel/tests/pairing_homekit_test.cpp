/*
 * Pins the byte forms the pairing code relies on: big-endian numbers with and without padding, the
 * hash over two padded numbers, the error answer and the labels. A change of width or byte order
 * shows up here directly.
 */
#include "crypto/pairing_homekit.hpp"

#include <gtest/gtest.h>

#include "support/tools.hpp"

namespace tidewheel::crypto {
namespace {

using tw_test::to_hex;

ossl::BignumPtr from_hex(const char* text) {
  BIGNUM* n = nullptr;
  // OpenSSL allocates the number because the pointer is null; the returned BignumPtr then owns it.
  BN_hex2bn(&n, text);
  return ossl::BignumPtr(n);
}

TEST(PairingHomekit, ErrorResponse) { EXPECT_EQ(to_hex(pairing_error_response(2)), "060102070102"); }

TEST(PairingHomekit, BigEndianForms) {
  auto zero = from_hex("0");
  // Zero still takes one byte, though OpenSSL counts it as none.
  EXPECT_EQ(to_hex(to_bytes_be(zero.get())), "00");
  auto five = from_hex("5");
  const auto padded = to_bytes_be_padded(five.get());
  ASSERT_EQ(padded.size(), 384u);
  EXPECT_EQ(padded.back(), 5);
  EXPECT_TRUE(std::all_of(padded.begin(), padded.end() - 1, [](std::uint8_t b) { return b == 0; }));
  auto n = from_hex("0102ff");
  EXPECT_EQ(to_hex(to_bytes_be(n.get())), "0102ff");
  // 385 bytes stay unpadded and whole.
  std::string big = "1";
  // 1 + 768 hex digits make 769, which need 385 bytes.
  big += std::string(384 * 2, '0');
  auto large = from_hex(big.c_str());
  EXPECT_EQ(to_bytes_be_padded(large.get()).size(), 385u);
}

TEST(PairingHomekit, HashOfTwoPaddedNumbers) {
  auto a = from_hex("5");
  auto b = from_hex("0102");
  auto h = h_nn_pad(a.get(), b.get());
  std::vector<std::uint8_t> input(768, 0);
  // Each number fills 384 bytes, so the first ends at index 383 and the second at 767.
  input[383] = 5;
  input[766] = 1;
  input[767] = 2;
  const auto expected = sha512(input);
  auto expected_bn = ossl::BignumPtr(BN_bin2bn(expected.data(), 64, nullptr));
  EXPECT_EQ(BN_cmp(h.get(), expected_bn.get()), 0);
}

TEST(PairingHomekit, Labels) {
  EXPECT_EQ(label::kSetupEncryptSalt, "Pair-Setup-Encrypt-Salt");
  EXPECT_EQ(label::kNonceVerifyM3, "PV-Msg03");
  EXPECT_EQ(pairing_nonce(label::kNonceSetupM6).size(), 12u);
}

}  // namespace
}  // namespace tidewheel::crypto
