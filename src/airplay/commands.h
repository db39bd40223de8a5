#pragma once
// The web client's AirPlay session commands. Each answers a value or one of the short error codes
// the page understands; which windows may call them the command table decides.

#include "airplay/state.h"
#include "shell/command.h"

#include <string>

namespace airplay {

shell::Answer start_native_airplay(AirPlayState& state, const std::string& session_id);
shell::Answer read_native_airplay(AirPlayState& state, const std::string& session_id);
shell::Answer stop_native_airplay(AirPlayState& state, const std::string& session_id);

}  // namespace airplay
