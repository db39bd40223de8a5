/*
 * Checks the ChaCha20-Poly1305 seal and open functions in two layers. The general AEAD is held
 * against the RFC 8439 vector, and the pairing wrappers, which take a labelled nonce and no
 * associated data, are compared with that AEAD and with Python's cryptography package. Changes to
 * the ciphertext, tag, associated data or nonce must make opening fail.
 */
#include "crypto/chacha20_poly1305.hpp"

#include <gtest/gtest.h>

#include "crypto/pairing_homekit.hpp"
#include "support/tools.hpp"

namespace tidewheel::crypto {
namespace {

using tw_test::hex;
using tw_test::to_hex;

// RFC 8439, 2.8.2: the nonce is a 4-byte constant followed by an 8-byte IV, the
// same 4 + 8 layout as the pairing nonces (4 zero bytes + 8-byte label).
const std::string kPlain =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";
// The first three lines are the 114 bytes of ciphertext, as long as kPlain, and the last line is
// the 16-byte tag that sealing appends.
const char* kSealed =
    "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
    "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
    "3ff4def08e4b7a9de576d26586cec64b6116"
    "1ae10b594f09e26a7e902ecbd0600691";

std::array<std::uint8_t, 32> rfc_key() {
  std::array<std::uint8_t, 32> key{};
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(0x80 + i);
  return key;
}

ChachaNonce rfc_nonce() {
  ChachaNonce nonce{};
  const auto bytes = hex("07000000 4041424344454647");
  std::copy(bytes.begin(), bytes.end(), nonce.begin());
  return nonce;
}

TEST(ChaCha20Poly1305, Rfc8439AeadVector) {
  const auto key = rfc_key();
  const auto aad = hex("50515253c0c1c2c3c4c5c6c7");
  auto sealed = chacha20_poly1305_seal(key, rfc_nonce(), aad, tw_test::bytes_of(kPlain));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(to_hex(*sealed), kSealed);
  auto opened = chacha20_poly1305_open(key, rfc_nonce(), aad, hex(kSealed));
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), kPlain);
}

TEST(ChaCha20Poly1305, AlteredTagOrDataOrAadFails) {
  const auto key = rfc_key();
  const auto aad = hex("50515253c0c1c2c3c4c5c6c7");
  auto sealed = hex(kSealed);
  // Position 0 is ciphertext and the last position is tag. Both must give the same error, so the
  // message does not tell which part was wrong.
  for (std::size_t pos : {std::size_t{0}, sealed.size() - 1}) {
    auto altered = sealed;
    altered[pos] ^= 0x01;
    auto opened = chacha20_poly1305_open(key, rfc_nonce(), aad, altered);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().to_string(), "crypto error: pairing handshake failed: ChaCha20 decrypt failed");
  }
  auto other_aad = aad;
  other_aad[0] ^= 1;
  EXPECT_FALSE(chacha20_poly1305_open(key, rfc_nonce(), other_aad, sealed));
  // Fifteen bytes is one short of a tag, so the input has to be refused before a ciphertext length
  // is worked out from it.
  EXPECT_FALSE(chacha20_poly1305_open(key, rfc_nonce(), aad, std::vector<std::uint8_t>(15, 0)));
}

TEST(PairingChaCha, LabelledNonceSealAndOpen) {
  // The label is exactly 8 characters, which with the 4 leading zero bytes fills the 12-byte
  // nonce.
  const auto nonce = pairing_nonce("PS-Msg05");
  EXPECT_EQ(to_hex(nonce), "00000000" + to_hex(std::string("PS-Msg05")));
  const auto key = rfc_key();
  const auto plain = tw_test::bytes_of("inner record");
  auto sealed = encrypt_chacha(key, nonce, plain);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), plain.size() + 16);
  // Same as the AEAD with no associated data.
  EXPECT_EQ(*sealed, *chacha20_poly1305_seal(key, nonce, {}, plain));
  auto opened = decrypt_chacha(key, nonce, *sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plain);

  auto altered = *sealed;
  altered.back() ^= 0x80;  // one bit of the tag
  auto failed = decrypt_chacha(key, nonce, altered);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "crypto error: pairing handshake failed: ChaCha20 decrypt failed");
  // Another label means another nonce, so a record sealed for one pairing message does not open as
  // the next.
  EXPECT_FALSE(decrypt_chacha(key, pairing_nonce("PS-Msg06"), *sealed));
}

TEST(PairingChaCha, CrossCheckedWithPythonCryptography) {
  const auto key = rfc_key();
  const auto nonce = pairing_nonce("PV-Msg02");
  const auto plain = tw_test::bytes_of("cross-check");
  auto sealed = encrypt_chacha(key, nonce, plain);
  ASSERT_TRUE(sealed);
  // The Python side rebuilds the same inputs: range(0x80, 0xa0) is the key from rfc_key(),
  // bytes(4) plus the label is the nonce, and None stands for no associated data. It needs python3
  // with the cryptography package, or the status check fails. The print call ends with a newline,
  // hence the one added in the comparison.
  const auto result = tw_test::run_command(
      "python3 -c \"from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305 as C;"
      "print(C(bytes(range(0x80,0xa0))).encrypt(bytes(4)+b'PV-Msg02',b'cross-check',None).hex())\"");
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(to_hex(*sealed) + "\n", result.output);
}

}  // namespace
}  // namespace tidewheel::crypto
