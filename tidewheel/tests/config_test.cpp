// Process-wide settings. This binary never configures a key, so the first use
// generates one; the order of the tests in this file does not matter.
#include "tidewheel/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "crypto/rsa.hpp"
#include "support/tools.hpp"

namespace tidewheel {
namespace {

TEST(Config, DefaultPin) {
  EXPECT_EQ(config::default_pin(), "3939");
  EXPECT_FALSE(config::set_default_pin("12345"));
  EXPECT_FALSE(config::set_default_pin("12a4"));
  EXPECT_EQ(config::default_pin(), "3939");
  EXPECT_TRUE(config::set_default_pin("1234"));
  EXPECT_EQ(config::default_pin(), "1234");
  EXPECT_TRUE(config::set_default_pin("3939"));
}

TEST(Config, GeneratedKeyIsMadeOnceAndShared) {
  std::vector<std::shared_ptr<const crypto::RsaKey>> keys(4);
  std::vector<std::thread> threads;
  for (auto& slot : keys) {
    threads.emplace_back([&slot] {
      auto key = config::receiver_rsa_key();
      ASSERT_TRUE(key);
      slot = *key;
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(keys[0]);
  EXPECT_EQ(keys[0]->modulus_bytes(), 256u);
  for (const auto& k : keys) EXPECT_EQ(k.get(), keys[0].get());
  // Once in use, the key can no longer be replaced.
  EXPECT_FALSE(config::set_rsa_private_key_pem("-----BEGIN RSA PRIVATE KEY-----"));
  EXPECT_FALSE(config::set_rsa_private_key_file("/nonexistent"));
  EXPECT_EQ(config::receiver_rsa_key()->get(), keys[0].get());
}

// The settings below change the process; each runs in a child process of its own.

TEST(ConfigDeathTest, ConfiguredKeyFileIsUsed) {
  tw_test::TempDir dir;
  const auto key = (dir.path() / "key.pem").string();
  const auto made = tw_test::run_command("openssl genrsa -traditional -out " + key + " 2048 2>/dev/null && openssl rsa -in " +
                                         key + " -pubout 2>/dev/null");
  ASSERT_EQ(made.status, 0);
  const std::string expected_public = made.output;
  EXPECT_EXIT(
      {
        const bool set = config::set_rsa_private_key_file(key);
        auto loaded = config::receiver_rsa_key();
        std::exit(set && loaded && (*loaded)->public_key_pem() == expected_public ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ConfigDeathTest, UnparsableKeyTextFailsEveryTime) {
  EXPECT_EXIT(
      {
        const bool set = config::set_rsa_private_key_pem("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n");
        auto first = config::receiver_rsa_key();
        auto second = config::receiver_rsa_key();
        const bool failed = !first && !second && first.error().is<CryptoError::RsaKey>() &&
                            first.error().to_string() == second.error().to_string();
        std::exit(set && failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ConfigDeathTest, MissingKeyFileFails) {
  EXPECT_EXIT(
      {
        config::set_rsa_private_key_file("/nonexistent/tidewheel-key.pem");
        auto loaded = config::receiver_rsa_key();
        std::exit(!loaded && loaded.error().is<CryptoError::RsaKey>() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tidewheel
