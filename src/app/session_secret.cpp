#include "app/session_secret.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>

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

// Runs one blocking call into the secret store and cancels it when it outlasts `timeout`.
// True when the call finished without an error.
bool bounded(std::chrono::milliseconds timeout, const std::function<bool(GCancellable*, GError**)>& call) {
  std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable(g_cancellable_new(), &g_object_unref);
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, timeout, [&] { return done; })) g_cancellable_cancel(cancellable.get());
  });
  GError* error = nullptr;
  const bool ok = call(cancellable.get(), &error);
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  if (error) g_error_free(error);
  return ok && !error;
}

}  // namespace

SessionSecret::SessionSecret(std::string origin, std::chrono::milliseconds timeout)
    : origin_(std::move(origin)), timeout_(timeout) {}

SessionSecret::Where SessionSecret::store(const std::string& token) {
  std::lock_guard lock(mutex_);
  known_ = Known::token;
  token_ = token;
  const bool saved = bounded(timeout_, [&](GCancellable* c, GError** e) {
    return secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quorvale session", token.c_str(), c, e,
                                      "origin", origin_.c_str(), nullptr) != FALSE;
  });
  if (saved) return Where::secret_service;
  // An older token may still sit in the store; it must not come back at the next start.
  bounded(timeout_, [&](GCancellable* c, GError** e) {
    secret_password_clear_sync(schema(), c, e, "origin", origin_.c_str(), nullptr);
    return true;
  });
  return Where::memory;
}

std::optional<std::string> SessionSecret::read() {
  std::lock_guard lock(mutex_);
  if (known_ == Known::token) return token_;
  if (known_ == Known::cleared) return std::nullopt;
  std::optional<std::string> found;
  bounded(timeout_, [&](GCancellable* c, GError** e) {
    gchar* secret = secret_password_lookup_sync(schema(), c, e, "origin", origin_.c_str(), nullptr);
    if (secret) {
      found = secret;
      secret_password_free(secret);
    }
    return true;
  });
  if (found) {
    known_ = Known::token;
    token_ = *found;
  }
  return found;
}

void SessionSecret::clear() {
  std::lock_guard lock(mutex_);
  known_ = Known::cleared;
  std::fill(token_.begin(), token_.end(), '\0');
  token_.clear();
  bounded(timeout_, [&](GCancellable* c, GError** e) {
    secret_password_clear_sync(schema(), c, e, "origin", origin_.c_str(), nullptr);
    return true;
  });
}

}  // namespace app
