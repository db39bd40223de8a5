// The session token in the system's secret store, and in memory where no secret store runs.
// Each suite runs in its own D-Bus session (see CMakeLists.txt): one with an unlocked keyring
// daemon, one with a bus that offers no secret service at all.

#include "app/session_commands.h"
#include "app/session_secret.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>

namespace {

using app::SessionSecret;

// Each test its own origin, so that tests never see each other's tokens.
std::string origin_for_test() {
  // current_test_info() is null outside a running test, so call this only from a test body. For
  // parameterised tests the name includes the case name, which keeps the cases apart as well.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("http://127.0.0.1:47800/") + info->test_suite_name() + "." + info->name();
}

// What another client of the secret service sees under our attributes.
std::string lookup_with_secret_tool(const std::string& origin) {
  // The origin stands in single quotes for the shell. It is built from a fixed address and test
  // names, which contain no quote that could end the string early.
  const std::string command = "secret-tool lookup origin '" + origin + "' 2>/dev/null";
  // If popen fails, the pointer is null: the deleter is not run, the loop is skipped and the
  // result is empty, the same as for a token that was not found.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  std::string out;
  std::array<char, 256> buffer{};
  while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  return out;
}

// Turns any answer into one comparable string. Values are dumped as JSON, so a text keeps its
// quotes ("\"abc.def\"") and a success without a value reads "null".
std::string json_text(const shell::Answer& answer) {
  if (const auto* json = std::get_if<shell::JsonAnswer>(&answer)) return json->value.dump();
  if (const auto* error = std::get_if<shell::ErrorAnswer>(&answer)) return "error: " + error->text;
  return "bytes";
}

TEST(WithSecretService, StoredTokenIsInTheSecretStoreAndOutlivesTheRun) {
  const std::string origin = origin_for_test();
  {
    // Destroyed at the end of this block, so next_run cannot get the token from this object's
    // memory.
    SessionSecret run(origin);
    EXPECT_EQ(run.store("tok-persist"), SessionSecret::Where::secret_service);
    EXPECT_EQ(run.read(), "tok-persist");
  }
  EXPECT_EQ(lookup_with_secret_tool(origin), "tok-persist");
  SessionSecret next_run(origin);
  EXPECT_EQ(next_run.read(), "tok-persist");
}

TEST(WithSecretService, ClearRemovesTheTokenFromTheSecretStore) {
  const std::string origin = origin_for_test();
  SessionSecret run(origin);
  run.store("tok-gone");
  run.clear();
  EXPECT_EQ(run.read(), std::nullopt);
  EXPECT_EQ(lookup_with_secret_tool(origin), "");
  // A fresh object shows that the token is gone from the store and not just from what run
  // remembers.
  EXPECT_EQ(SessionSecret(origin).read(), std::nullopt);
}

TEST(WithSecretService, ANewTokenReplacesTheOldOne) {
  const std::string origin = origin_for_test();
  SessionSecret run(origin);
  run.store("first");
  run.store("second");
  EXPECT_EQ(SessionSecret(origin).read(), "second");
}

TEST(WithSecretService, ServicesKeepTheirTokensApart) {
  const std::string a = origin_for_test() + "/a";
  const std::string b = origin_for_test() + "/b";
  // Each temporary lives for one statement, so the tokens must pass through the store to be read
  // below.
  SessionSecret(a).store("token-a");
  SessionSecret(b).store("token-b");
  SessionSecret(b).clear();
  EXPECT_EQ(SessionSecret(a).read(), "token-a");
  EXPECT_EQ(SessionSecret(b).read(), std::nullopt);
}

TEST(WithoutSecretService, TokenLivesInMemoryForTheRunOnly) {
  const std::string origin = origin_for_test();
  SessionSecret run(origin);
  EXPECT_EQ(run.read(), std::nullopt);
  EXPECT_EQ(run.store("tok-memory"), SessionSecret::Where::memory);
  EXPECT_EQ(run.read(), "tok-memory");
  // Read while run still holds its token, which shows that the memory belongs to the object and is
  // not shared by origin.
  EXPECT_EQ(SessionSecret(origin).read(), std::nullopt) << "a later run starts signed out";
  run.clear();
  EXPECT_EQ(run.read(), std::nullopt);
}

struct CommandCase {
  const char* name;
  const char* token;
  const char* store_answer;
  const char* read_answer;
};

class SessionCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SessionCommands, StoreReadAndClear) {
  const auto& c = GetParam();
  SessionSecret secret(origin_for_test());
  EXPECT_EQ(json_text(app::store_auth_token(secret, c.token)), c.store_answer);
  EXPECT_EQ(json_text(app::read_auth_token(secret)), c.read_answer);
  // Clearing answers "null" even in the case where the token was refused and nothing had been
  // stored.
  EXPECT_EQ(json_text(app::clear_auth_token(secret)), "null");
  EXPECT_EQ(json_text(app::read_auth_token(secret)), "null");
}

INSTANTIATE_TEST_SUITE_P(
    WithoutSecretService, SessionCommands,
    ::testing::Values(CommandCase{"StoresAndReads", "abc.def", "null", "\"abc.def\""},
                      CommandCase{"EmptyTokenIsRefused", "", "error: Invalid session token", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WithoutSecretService, OversizedTokenIsRefused) {
  SessionSecret secret(origin_for_test());
  // The limit is inclusive: 8192 bytes is the longest token accepted, and one more is refused.
  EXPECT_EQ(json_text(app::store_auth_token(secret, std::string(8193, 'x'))), "error: Invalid session token");
  EXPECT_EQ(json_text(app::store_auth_token(secret, std::string(8192, 'x'))), "null");
}

}  // namespace
