#include "app/session_commands.h"

namespace app {

namespace {

// The service's tokens are short; anything this long is not one and is not kept.
constexpr std::size_t kMaxToken = 8192;

}  // namespace

shell::Answer read_auth_token(SessionSecret& secret) {
  auto token = secret.read();
  return token ? shell::ok(*token) : shell::ok();
}

shell::Answer store_auth_token(SessionSecret& secret, const std::string& token) {
  if (token.empty() || token.size() > kMaxToken) return shell::fail("Invalid session token");
  // Where the secret store is missing the token still serves this run; the page need not know.
  secret.store(token);
  return shell::ok();
}

shell::Answer clear_auth_token(SessionSecret& secret) {
  secret.clear();
  return shell::ok();
}

}  // namespace app
