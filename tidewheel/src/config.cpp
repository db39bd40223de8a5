/*
 * Holds the process-wide RSA key source and PIN in one lazily built object, with a single mutex
 * guarding both. The key source can be replaced until receiver_rsa_key first runs; that call loads
 * or generates the key, stores the outcome and drops the source, after which both key setters
 * return false. The PIN can be changed at any time.
 */
#include "tidewheel/config.hpp"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <variant>

#include "crypto/rsa.hpp"

namespace tidewheel::config {
namespace {

struct Settings {
  std::mutex mutex;
  // Configured key source: nothing (generate), PEM text, or a file path.
  std::variant<std::monostate, std::string, std::filesystem::path> rsa_source;
  // An engaged optional also marks the key source as closed. It may hold an error, so a failed
  // load is kept and returned to later callers without a retry.
  std::optional<Result<std::shared_ptr<const crypto::RsaKey>>> rsa_key;  // set on first use
  std::string pin = "3939";
};

Settings& settings() {
  static Settings s;
  return s;
}

TidewheelError rsa_key_error(std::string message) { return CryptoError{CryptoError::RsaKey{std::move(message)}}; }

// Reads the settings without locking, so the caller must hold the mutex.
Result<std::shared_ptr<const crypto::RsaKey>> load_key(const Settings& s) {
  // Only a starting value, because Result needs one; all three branches below replace it.
  Result<crypto::RsaKey> key = Err{rsa_key_error("no key")};
  if (const auto* pem = std::get_if<std::string>(&s.rsa_source)) {
    key = crypto::RsaKey::from_pem(*pem);
  } else if (const auto* path = std::get_if<std::filesystem::path>(&s.rsa_source)) {
    std::ifstream in(*path, std::ios::binary);
    if (!in) return Err{rsa_key_error("cannot read the key file")};
    std::ostringstream text;
    text << in.rdbuf();
    std::string pem = text.str();
    key = crypto::RsaKey::from_pem(pem);
    // The parser has taken what it needs, so this copy of the private key text is cleared before
    // its memory is freed.
    secure_wipe(pem.data(), pem.size());
  } else {
    key = crypto::RsaKey::generate(2048);
  }
  if (!key) return Err{std::move(key).error()};
  return std::shared_ptr<const crypto::RsaKey>(std::make_shared<crypto::RsaKey>(std::move(*key)));
}

}  // namespace

bool set_rsa_private_key_pem(std::string pem) {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  if (s.rsa_key) {
    secure_wipe(pem.data(), pem.size());
    return false;
  }
  // Wiped before the assignment, which may release the old buffer with the key text still in it.
  if (auto* old = std::get_if<std::string>(&s.rsa_source)) secure_wipe(old->data(), old->size());
  s.rsa_source = std::move(pem);
  return true;
}

bool set_rsa_private_key_file(std::filesystem::path path) {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  if (s.rsa_key) return false;
  if (auto* old = std::get_if<std::string>(&s.rsa_source)) secure_wipe(old->data(), old->size());
  s.rsa_source = std::move(path);
  return true;
}

Result<std::shared_ptr<const crypto::RsaKey>> receiver_rsa_key() {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  if (!s.rsa_key) {
    s.rsa_key = load_key(s);
    // The key text is not needed once parsed.
    if (auto* pem = std::get_if<std::string>(&s.rsa_source)) secure_wipe(pem->data(), pem->size());
    s.rsa_source = std::monostate{};
  }
  return *s.rsa_key;
}

bool set_default_pin(std::string pin) {
  // Exactly four ASCII digits pass, so "0042" is accepted while "42" and "12a4" leave the old PIN
  // in place.
  if (pin.size() != 4) return false;
  for (char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  s.pin = std::move(pin);
  return true;
}

std::string default_pin() {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  return s.pin;
}

}  // namespace tidewheel::config
