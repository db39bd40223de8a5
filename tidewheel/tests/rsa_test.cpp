#include "crypto/rsa.hpp"

#include <gtest/gtest.h>

#include "support/tools.hpp"
#include "util/base64.hpp"

namespace tidewheel::crypto {
namespace {

using tw_test::hex;
using tw_test::run_command;
using tw_test::to_hex;

// The key is made here, by the openssl tool, as PKCS#1 PEM; it is never stored.
class RsaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tw_test::TempDir();
    const auto made = run_command("openssl genrsa -traditional -out " + (dir_->path() / "key.pem").string() +
                                  " 2048 2>/dev/null && openssl rsa -in " + (dir_->path() / "key.pem").string() +
                                  " -pubout -out " + (dir_->path() / "pub.pem").string() + " 2>/dev/null");
    ASSERT_EQ(made.status, 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  RsaKey key() const {
    auto parsed = RsaKey::from_pem(dir_->read("key.pem"));
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().to_string());
    return *parsed;
  }
  std::string path(const char* name) const { return (dir_->path() / name).string(); }

  // What `openssl pkeyutl -verifyrecover` recovers from a base64 signature.
  std::string recover(const std::string& signature_b64) const {
    dir_->write("sig.bin", *util::base64_decode(signature_b64));
    const auto result = run_command("openssl pkeyutl -verifyrecover -pubin -inkey " + path("pub.pem") + " -in " +
                                    path("sig.bin") + " -pkeyopt rsa_padding_mode:pkcs1 | od -An -tx1 | tr -d ' \\n'");
    EXPECT_EQ(result.status, 0);
    return result.output;
  }

  std::string oaep_encrypt_command(const std::string& in, const std::string& out) const {
    return "openssl pkeyutl -encrypt -pubin -inkey " + path("pub.pem") + " -in " + in + " -out " + out +
           " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1";
  }

  static tw_test::TempDir* dir_;
};

tw_test::TempDir* RsaTest::dir_ = nullptr;

TEST_F(RsaTest, ParsesPkcs1Pem) {
  EXPECT_EQ(key().modulus_bytes(), 256u);
  EXPECT_NE(key().public_key_pem().find("BEGIN PUBLIC KEY"), std::string::npos);
}

TEST_F(RsaTest, RejectsBadPemWithTheParserText) {
  auto bad = RsaKey::from_pem("-----BEGIN RSA PRIVATE KEY-----\nnot base64\n-----END RSA PRIVATE KEY-----\n");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<CryptoError::RsaKey>());
  const std::string text = bad.error().to_string();
  EXPECT_EQ(text.rfind("crypto error: RSA key error: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("crypto error: RSA key error: ").size());
  EXPECT_FALSE(RsaKey::from_pem(""));
}

TEST_F(RsaTest, AppleChallengeWithIpv4IsVerifiedByOpenssl) {
  const auto challenge = hex("000102030405060708090a0b0c0d0e0f");
  const auto ip = hex("c0a8010a");
  const auto mac = hex("aabbccddeeff");
  auto response = key().sign_challenge(util::base64_encode(challenge), ip, mac);
  ASSERT_TRUE(response) << response.error().to_string();
  EXPECT_EQ(response->size(), 342u);
  EXPECT_EQ(response->find('='), std::string::npos);
  // The signed message: challenge, IP, hardware address, zero-filled to 32 bytes.
  EXPECT_EQ(recover(*response), "000102030405060708090a0b0c0d0e0f" "c0a8010a" "aabbccddeeff" "000000000000");
}

TEST_F(RsaTest, AppleChallengeWithIpv6IsNotPadded) {
  const auto challenge = hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  const auto ip = hex("fe800000000000000000000000000001");
  const auto mac = hex("020000000001");
  auto response = key().sign_challenge(util::base64_encode(challenge), ip, mac);
  ASSERT_TRUE(response);
  EXPECT_EQ(recover(*response), to_hex(challenge) + to_hex(ip) + to_hex(mac));
}

TEST_F(RsaTest, ChallengeWithOrWithoutPaddingGivesTheSameAnswer) {
  const auto ip = hex("7f000001");
  const auto mac = hex("010203040506");
  auto unpadded = key().sign_challenge("AAECAwQFBgcICQoLDA0ODw", ip, mac);
  auto padded = key().sign_challenge("AAECAwQFBgcICQoLDA0ODw==", ip, mac);
  ASSERT_TRUE(unpadded && padded);
  EXPECT_EQ(*unpadded, *padded);
}

TEST_F(RsaTest, ChallengeFailures) {
  auto bad = key().sign_challenge("***", hex("7f000001"), hex("010203040506"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "crypto error: RSA key error: invalid base64 challenge");
  // 246 bytes leave no room for the 11 bytes of padding in a 256-byte block.
  auto too_long = key().sign_challenge(util::base64_encode(std::vector<std::uint8_t>(240, 1)), hex("7f000001"),
                                       hex("010203040506"));
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(too_long.error().is<CryptoError::RsaKey>());
}

TEST_F(RsaTest, OaepUnwrapsWhatOpensslWrapped) {
  const auto aes_key = hex("00112233445566778899aabbccddeeff");
  dir_->write("aes.bin", aes_key);
  ASSERT_EQ(run_command(oaep_encrypt_command(path("aes.bin"), path("ct.bin"))).status, 0);
  const std::string ciphertext = dir_->read("ct.bin");
  ASSERT_EQ(ciphertext.size(), 256u);
  auto plain = key().decrypt(util::base64_encode(tw_test::bytes_of(ciphertext)));
  ASSERT_TRUE(plain) << plain.error().to_string();
  EXPECT_EQ(to_hex(*plain), to_hex(aes_key));
}

TEST_F(RsaTest, OaepUnwrapsAShort255ByteCiphertext) {
  // Wrap until a ciphertext begins with a zero byte (1 in 256), then drop it as a
  // sender's transport would.
  dir_->write("aes.bin", hex("0f0e0d0c0b0a09080706050403020100"));
  const std::string loop = "for i in $(seq 1 5000); do " + oaep_encrypt_command(path("aes.bin"), path("ct.bin")) +
                           " || exit 2; if [ \"$(head -c1 " + path("ct.bin") +
                           " | od -An -tx1 | tr -d ' ')\" = 00 ]; then tail -c 255 " + path("ct.bin") + " > " +
                           path("short.bin") + "; exit 0; fi; done; exit 1";
  ASSERT_EQ(run_command(loop).status, 0);
  const std::string shortened = dir_->read("short.bin");
  ASSERT_EQ(shortened.size(), 255u);
  auto plain = key().decrypt(util::base64_encode(tw_test::bytes_of(shortened)));
  ASSERT_TRUE(plain) << plain.error().to_string();
  EXPECT_EQ(to_hex(*plain), "0f0e0d0c0b0a09080706050403020100");
}

TEST_F(RsaTest, DecryptFailuresAreAllRsaDecrypt) {
  const auto k = key();
  for (const std::string& text : {std::string("not base64!"), util::base64_encode(std::vector<std::uint8_t>(257, 1)),
                                  util::base64_encode(std::vector<std::uint8_t>(256, 0x42)), std::string("")}) {
    auto result = k.decrypt(text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "crypto error: RSA decryption failed");
  }
}

TEST(RsaKeyDecode, Base64) {
  auto decoded = RsaKey::decode("AAEC");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(to_hex(*decoded), "000102");
  auto bad = RsaKey::decode("@@");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "crypto error: RSA key error: invalid base64 input");
}

}  // namespace
}  // namespace tidewheel::crypto
