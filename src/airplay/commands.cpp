#include "airplay/commands.h"

#include "airplay/records.h"

namespace airplay {

namespace {
constexpr const char* kUnavailable = "airplay_unavailable";

std::string ended(AirPlayState& state) {
  std::lock_guard lock(state.reason_mutex);
  return std::string(kEndedPrefix) + state.last_stop_reason.value_or("unknown");
}
}  // namespace

shell::Answer start_native_airplay(AirPlayState& /*state*/, const std::string& /*caller*/,
                                   const std::string& /*session_id*/) {
  // The receiver is not part of this build yet: say so rather than pretend a session started.
  return shell::fail(kUnavailable);
}

shell::Answer read_native_airplay(AirPlayState& state, const std::string& caller, const std::string& session_id) {
  if (caller != "main") return shell::fail(kUnavailable);
  // With no receiver in this build no session can exist, so every read is for one that ended.
  (void)session_id;
  return shell::fail(ended(state));
}

shell::Answer stop_native_airplay(AirPlayState& state, const std::string& caller, const std::string& session_id) {
  if (caller != "main") return shell::fail(kUnavailable);
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session && state.session->id == session_id) session = std::exchange(state.session, nullptr);
  }
  if (session && session->stop.stop("client_stop")) {
    std::lock_guard lock(state.reason_mutex);
    state.last_stop_reason = "client_stop";
  }
  return shell::ok();
}

}  // namespace airplay
