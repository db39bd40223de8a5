/*
 * Turns OpenSSL's per-thread error queue into one message, taking the oldest entry and dropping
 * the rest so that stale errors do not reach a later caller.
 */
#include "crypto/openssl_util.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>

namespace tidewheel::crypto::ossl {

std::string take_error(const std::string& fallback) {
  const unsigned long first = ERR_get_error();
  ERR_clear_error();
  if (first == 0) return fallback;
  const char* reason = ERR_reason_error_string(first);
  if (reason != nullptr) return reason;
  char buffer[256];
  ERR_error_string_n(first, buffer, sizeof buffer);
  return buffer;
}

void clear_errors() { ERR_clear_error(); }

}  // namespace tidewheel::crypto::ossl
