#pragma once

namespace app {

// Builds and runs the application; returns only when its event loop has ended.
int run(int argc, char** argv);

}  // namespace app
