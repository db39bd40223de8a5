#include "airplay/state.h"

namespace airplay {

bool StopSignal::stop(std::string reason) {
  std::lock_guard lock(mutex_);
  if (reason_) return false;
  reason_ = std::move(reason);
  return true;
}

bool StopSignal::stopped() const {
  std::lock_guard lock(mutex_);
  return reason_.has_value();
}

std::optional<std::string> StopSignal::reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

}  // namespace airplay
