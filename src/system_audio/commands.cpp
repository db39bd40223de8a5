#include "system_audio/commands.h"

#include "system_audio/capture.h"

namespace system_audio {

shell::Answer start_system_audio(const std::string& id, const shell::ChannelSender& channel) {
  return start_capture(
      id, [channel](const nlohmann::ordered_json& message) { return channel.send(message); }, system_capture_source());
}

// Both answer null whatever the id: a capture that has ended meanwhile is no error to the page.
shell::Answer acknowledge_system_audio(const std::string& id) {
  acknowledge_capture(id);
  return shell::ok();
}

shell::Answer stop_system_audio(const std::string& id) {
  stop_capture(id);
  return shell::ok();
}

}  // namespace system_audio
