#pragma once
// The desktop session token. It is a secret: it lives in the system's secret store (Secret
// Service), or, where none answers, in this process's memory until the application ends. It is
// never written to a file of ours.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app {

class SessionSecret {
 public:
  enum class Where { secret_service, memory };

  // `origin` keeps the tokens of different services (a test build, a release build) apart.
  explicit SessionSecret(std::string origin);
  ~SessionSecret();

  // A call into the secret store may show the member a prompt (create or unlock the keyring);
  // it waits for the answer however long the member takes. Only a refused prompt, or a store
  // that is not there, keeps the token in memory instead.
  Where store(const std::string& token);
  // The first read of a run may ask to unlock the keyring; later ones do not ask again.
  std::optional<std::string> read();
  void clear();
  // Ends every call into the store that is still waiting (a prompt nobody answers), at exit.
  // Any thread; later calls fail at once.
  void cancel_pending();

  // Called once per run, from the calling thread, the first time a token could only be kept in
  // memory: the member must be told that the session will not be remembered.
  std::function<void()> on_not_remembered;

 private:
  // What this run knows without asking the store: nothing yet, a token, or that there is none.
  enum class Known { nothing, token, cleared };

  std::string origin_;
  struct Cancel;
  std::unique_ptr<Cancel> cancel_;
  std::mutex mutex_;
  bool told_ = false;
  Known known_ = Known::nothing;
  std::string token_;
};

}  // namespace app
