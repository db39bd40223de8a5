#pragma once
// The desktop session token. It is a secret: it lives in the system's secret store (Secret
// Service), or, where none answers, in this process's memory until the application ends. It is
// never written to a file of ours.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace app {

class SessionSecret {
 public:
  enum class Where { secret_service, memory };

  // `origin` keeps the tokens of different services (a test build, a release build) apart.
  // `timeout` bounds every call into the secret store: an unlock prompt nobody answers must not
  // hold a command, or the application's shutdown, forever.
  explicit SessionSecret(std::string origin, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  Where store(const std::string& token);
  std::optional<std::string> read();
  void clear();

 private:
  // What this run knows without asking the store: nothing yet, a token, or that there is none.
  enum class Known { nothing, token, cleared };

  std::string origin_;
  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  Known known_ = Known::nothing;
  std::string token_;
};

}  // namespace app
