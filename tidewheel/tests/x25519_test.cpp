/*
 * Checks X25519KeyPair against published vectors and against itself. Pairs come from a fixed
 * secret or from generate; public_key gives the value for the other side, and diffie_hellman
 * combines it with the own secret into a result that may be an error. The tests cover known
 * outputs, both sides reaching the same secret, and the refusal of an all-zero one.
 */
#include "crypto/x25519.hpp"

#include <gtest/gtest.h>

#include "support/tools.hpp"

namespace tidewheel::crypto {
namespace {

using tw_test::hex;
using tw_test::to_hex;

// The text may hold at most 64 hex digits, since the copy is not bounded by the array; shorter
// text leaves zeros at the end.
std::array<std::uint8_t, 32> arr(const char* text) {
  const auto v = hex(text);
  std::array<std::uint8_t, 32> a{};
  std::copy(v.begin(), v.end(), a.begin());
  return a;
}

TEST(X25519, Rfc7748ScalarMultiplication) {
  // RFC 7748, 5.2
  auto a = X25519KeyPair::from_secret(arr("a54f4c828768a77796d343651b334a1868cc800ff7302462a754596d7106aaec"));
  ASSERT_TRUE(a);
  auto out = a->diffie_hellman(arr("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"));
  ASSERT_TRUE(out);
  EXPECT_EQ(to_hex(out->bytes), "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
  auto b = X25519KeyPair::from_secret(arr("4b6df7f2b48fa0159d452f79d8d54fc34946dd521528959472f88922eced64ae"));
  ASSERT_TRUE(b);
  // The last byte, 0x93, has its top bit set. X25519 ignores that bit in a point, so this vector
  // also checks the masking.
  auto out2 = b->diffie_hellman(arr("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493"));
  ASSERT_TRUE(out2);
  EXPECT_EQ(to_hex(out2->bytes), "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
}

TEST(X25519, Rfc7748DiffieHellman) {
  // RFC 7748, 6.1
  auto alice = X25519KeyPair::from_secret(arr("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
  auto bob = X25519KeyPair::from_secret(arr("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6"));
  ASSERT_TRUE(alice);
  ASSERT_TRUE(bob);
  EXPECT_EQ(to_hex(alice->public_key()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(bob->public_key()), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  auto k1 = alice->diffie_hellman(bob->public_key());
  auto k2 = bob->diffie_hellman(alice->public_key());
  ASSERT_TRUE(k1);
  ASSERT_TRUE(k2);
  EXPECT_EQ(to_hex(k1->bytes), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  // Each side used its own secret with the other's public key, so equal results show the exchange
  // is symmetric.
  EXPECT_EQ(k1->bytes, k2->bytes);
}

TEST(X25519, AllZeroSharedSecretIsRefused) {
  // A random pair will do: clamping makes every scalar a multiple of 8, which takes points of such
  // small order to zero whatever the secret is.
  auto pair = X25519KeyPair::generate();
  ASSERT_TRUE(pair);
  // Points of small order: 0 and 1 give an all-zero result for every scalar.
  for (const char* point : {"0000000000000000000000000000000000000000000000000000000000000000",
                            "0100000000000000000000000000000000000000000000000000000000000000",
                            "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    auto shared = pair->diffie_hellman(arr(point));
    ASSERT_FALSE(shared) << point;
    EXPECT_EQ(shared.error().to_string(), "crypto error: pairing handshake failed: X25519 shared secret is zero");
  }
}

TEST(X25519, GeneratedPairsAgree) {
  auto a = X25519KeyPair::generate();
  auto b = X25519KeyPair::generate();
  ASSERT_TRUE(a && b);
  // Rules out a generator that returns a constant pair, for which the agreement below would hold
  // trivially.
  EXPECT_NE(a->public_key(), b->public_key());
  EXPECT_EQ(a->diffie_hellman(b->public_key())->bytes, b->diffie_hellman(a->public_key())->bytes);
}

}  // namespace
}  // namespace tidewheel::crypto
