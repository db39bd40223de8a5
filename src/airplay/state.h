#pragma once
// The bridge's application-wide state: the one AirPlay session of the web client, if any, and
// why the last one stopped.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace airplay {

// First reason wins; later ones are ignored.
class StopSignal {
 public:
  // True when this call stopped it.
  bool stop(std::string reason);
  bool stopped() const;
  std::optional<std::string> reason() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> reason_;
};

struct Session {
  explicit Session(std::string id) : id(std::move(id)) {}
  const std::string id;
  StopSignal stop;
  std::mutex last_read_mutex;
  std::chrono::steady_clock::time_point last_read = std::chrono::steady_clock::now();
};

struct AirPlayState {
  std::mutex session_mutex;
  std::shared_ptr<Session> session;
  std::mutex reason_mutex;
  std::optional<std::string> last_stop_reason;
};

}  // namespace airplay
