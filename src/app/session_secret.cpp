#include "app/session_secret.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace app {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "app.quorvale.desktop.SessionToken",
      SECRET_SCHEMA_NONE,
      {{"origin", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// One blocking call into the secret store; true when it finished without an error.
bool call_store(GCancellable* cancellable, const std::function<bool(GCancellable*, GError**)>& call) {
  GError* error = nullptr;
  const bool ok = call(cancellable, &error);
  if (error) g_error_free(error);
  return ok && !error;
}

}  // namespace

struct SessionSecret::Cancel {
  std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable{g_cancellable_new(), &g_object_unref};
};

SessionSecret::SessionSecret(std::string origin) : origin_(std::move(origin)), cancel_(std::make_unique<Cancel>()) {}

SessionSecret::~SessionSecret() = default;

void SessionSecret::cancel_pending() { g_cancellable_cancel(cancel_->cancellable.get()); }

SessionSecret::Where SessionSecret::store(const std::string& token) {
  std::lock_guard lock(mutex_);
  known_ = Known::token;
  token_ = token;
  GCancellable* cancellable = cancel_->cancellable.get();
  const bool saved = call_store(cancellable, [&](GCancellable* c, GError** e) {
    return secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quorvale session", token.c_str(), c, e,
                                      "origin", origin_.c_str(), nullptr) != FALSE;
  });
  if (saved) return Where::secret_service;
  // An older token may still sit in the store; it must not come back at the next start.
  call_store(cancellable, [&](GCancellable* c, GError** e) {
    secret_password_clear_sync(schema(), c, e, "origin", origin_.c_str(), nullptr);
    return true;
  });
  if (!told_) {
    told_ = true;
    if (on_not_remembered) on_not_remembered();
  }
  return Where::memory;
}

std::optional<std::string> SessionSecret::read() {
  std::lock_guard lock(mutex_);
  if (known_ == Known::token) return token_;
  if (known_ == Known::cleared) return std::nullopt;
  std::optional<std::string> found;
  call_store(cancel_->cancellable.get(), [&](GCancellable* c, GError** e) {
    gchar* secret = secret_password_lookup_sync(schema(), c, e, "origin", origin_.c_str(), nullptr);
    if (secret) {
      found = secret;
      secret_password_free(secret);
    }
    return true;
  });
  // Whatever the answer (a token, none, or an unlock the member declined), this run does not ask
  // again: one prompt at start-up, not one per read.
  if (found) {
    known_ = Known::token;
    token_ = *found;
  } else {
    known_ = Known::cleared;
  }
  return found;
}

void SessionSecret::clear() {
  std::lock_guard lock(mutex_);
  known_ = Known::cleared;
  std::fill(token_.begin(), token_.end(), '\0');
  token_.clear();
  call_store(cancel_->cancellable.get(), [&](GCancellable* c, GError** e) {
    secret_password_clear_sync(schema(), c, e, "origin", origin_.c_str(), nullptr);
    return true;
  });
}

}  // namespace app
