#pragma once
// The web client's system-audio commands. Samples travel to the page over the message channel
// given to the start command, as AudioEvent messages:
//   {"type":"samples","samples":[...]}  or  {"type":"ended"}

#include "shell/channel.h"
#include "shell/command.h"

#include <string>

namespace system_audio {

shell::Answer start_system_audio(const std::string& id, const shell::ChannelSender& channel);
shell::Answer acknowledge_system_audio(const std::string& id);
shell::Answer stop_system_audio(const std::string& id);

}  // namespace system_audio
