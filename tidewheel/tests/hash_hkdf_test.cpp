/*
 * Checks the digest and HKDF functions against known answers: digests of short inputs, the RFC
 * 5869 vectors, and values computed at run time by Python's cryptography package. Byte results are
 * turned into lower-case hex so that they compare as text. hkdf takes digest, salt, key material,
 * info and output length, and returns a result that has to be tested before it is read.
 */
#include <gtest/gtest.h>

#include "crypto/hash.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/pairing_homekit.hpp"
#include "support/tools.hpp"

namespace tidewheel::crypto {
namespace {

using tw_test::hex;
using tw_test::to_hex;

TEST(Hash, KnownDigests) {
  EXPECT_EQ(to_hex(md5(as_bytes(""))), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(to_hex(sha1(as_bytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(to_hex(sha256(as_bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(sha512(as_bytes("abc"))),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
            "643ce80e2a9ac94fa54ca49f");
  // The list overload must hash its pieces as if they were joined.
  EXPECT_EQ(sha512({as_bytes("a"), as_bytes("bc")}), sha512(as_bytes("abc")));
}

TEST(Hkdf, Rfc5869Sha256Vectors) {
  // Test case 1
  auto okm = hkdf(Digest::Sha256, hex("000102030405060708090a0b0c"), std::vector<std::uint8_t>(22, 0x0b),
                  hex("f0f1f2f3f4f5f6f7f8f9"), 42);
  ASSERT_TRUE(okm);
  EXPECT_EQ(to_hex(*okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // Test case 3: empty salt and info
  auto okm3 = hkdf(Digest::Sha256, {}, std::vector<std::uint8_t>(22, 0x0b), {}, 42);
  ASSERT_TRUE(okm3);
  EXPECT_EQ(to_hex(*okm3), "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(Hkdf, Rfc5869Sha1Vector) {
  // Test case 4
  auto okm = hkdf(Digest::Sha1, hex("000102030405060708090a0b0c"), std::vector<std::uint8_t>(11, 0x0b),
                  hex("f0f1f2f3f4f5f6f7f8f9"), 42);
  ASSERT_TRUE(okm);
  EXPECT_EQ(to_hex(*okm), "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896");
}

// derive_pairing_key is given neither digest nor length; the comparison shows that it uses SHA-512
// and yields 32 bytes.
TEST(Hkdf, Sha512PairingKeyMatchesPythonCryptography) {
  const auto secret = hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  auto key = derive_pairing_key(label::kControlSalt, secret, label::kControlReadKey);
  ASSERT_TRUE(key);
  const auto result = tw_test::run_command(
      "python3 -c \"from cryptography.hazmat.primitives.kdf.hkdf import HKDF;"
      "from cryptography.hazmat.primitives import hashes;"
      "print(HKDF(hashes.SHA512(),32,b'Control-Salt',b'Control-Read-Encryption-Key')"
      ".derive(bytes.fromhex('00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff')).hex())\"");
  ASSERT_EQ(result.status, 0);
  // print ends its output with a newline, so one is added here.
  EXPECT_EQ(to_hex(key->bytes) + "\n", result.output);

  // 100 bytes are more than one 64-byte SHA-512 block, so expansion has to chain a second block
  // and cut it to 36 bytes.
  auto longer = hkdf(Digest::Sha512, as_bytes("Pair-Setup-Encrypt-Salt"), secret, as_bytes("Pair-Setup-Encrypt-Info"), 100);
  ASSERT_TRUE(longer);
  const auto reference = tw_test::run_command(
      "python3 -c \"from cryptography.hazmat.primitives.kdf.hkdf import HKDF;"
      "from cryptography.hazmat.primitives import hashes;"
      "print(HKDF(hashes.SHA512(),100,b'Pair-Setup-Encrypt-Salt',b'Pair-Setup-Encrypt-Info')"
      ".derive(bytes.fromhex('00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff')).hex())\"");
  ASSERT_EQ(reference.status, 0);
  EXPECT_EQ(to_hex(*longer) + "\n", reference.output);
}

TEST(Hkdf, TooLongOutputFails) {
  // HKDF can expand to at most 255 hash blocks, 255 * 32 = 8160 bytes for SHA-256, so 8161 must be
  // refused.
  auto okm = hkdf(Digest::Sha256, {}, as_bytes("k"), {}, 255 * 32 + 1);
  ASSERT_FALSE(okm);
  EXPECT_EQ(okm.error().to_string(), "crypto error: pairing handshake failed: HKDF expand failed");
}

}  // namespace
}  // namespace tidewheel::crypto
