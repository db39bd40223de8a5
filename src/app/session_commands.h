#pragma once
// The page's three doors to the stored session token. Only `main` signs in, so only `main` may
// read, store or clear it: the overlay page, which runs the same client, gets nothing.

#include "app/session_secret.h"
#include "shell/command.h"

#include <string>

namespace app {

shell::Answer read_auth_token(SessionSecret& secret, const std::string& caller);
shell::Answer store_auth_token(SessionSecret& secret, const std::string& caller, const std::string& token);
shell::Answer clear_auth_token(SessionSecret& secret, const std::string& caller);

}  // namespace app
