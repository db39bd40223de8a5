#pragma once

#include <memory>

namespace airplay {
struct AirPlayState;
}

namespace app {

// Builds and runs the application; returns only when its event loop has ended.
int run(int argc, char** argv);
// The same around a given media bridge state (tests give one whose receiver is scripted).
int run(int argc, char** argv, std::shared_ptr<airplay::AirPlayState> airplay_state);

}  // namespace app
