#include "system_audio/commands.h"

namespace system_audio {

namespace {
constexpr std::size_t kMaxIdBytes = 128;
// Status 4: this build has no capture source to start.
constexpr const char* kUnavailable = "system_audio_unavailable_4";
}  // namespace

shell::Answer start_system_audio(const std::string& id, const shell::ChannelSender& /*channel*/) {
  if (id.empty() || id.size() > kMaxIdBytes) return shell::fail("invalid_capture_id");
  return shell::fail(kUnavailable);
}

// No capture can be registered yet, so an id never matches one; both answer null as they do
// for any id that is not the running capture's.
shell::Answer acknowledge_system_audio(const std::string& /*id*/) { return shell::ok(); }
shell::Answer stop_system_audio(const std::string& /*id*/) { return shell::ok(); }

}  // namespace system_audio
