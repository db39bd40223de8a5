#pragma once
// The page's three doors to the stored session token. Only `main` signs in, so only `main` may
// read, store or clear it (the command table refuses the overlay page, which runs the same client).

#include "app/session_secret.h"
#include "shell/command.h"

#include <string>

namespace app {

shell::Answer read_auth_token(SessionSecret& secret);
shell::Answer store_auth_token(SessionSecret& secret, const std::string& token);
shell::Answer clear_auth_token(SessionSecret& secret);

}  // namespace app
