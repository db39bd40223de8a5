#pragma once
// How Qt Quick draws the web views. Qt WebEngine shows each page in a Qt Quick widget; on OpenGL
// the whole window is composited again for every frame of any running animation. Where OpenGL is
// a software rasterizer (machines and virtual machines without a GPU driver) that costs cores for
// a spinner, while Qt Quick's software renderer draws the same frames for about what a browser
// spends.

#include <string_view>

namespace shell {

// Whether an OpenGL renderer string names a rasterizer that runs on the CPU.
bool is_software_rasterizer(std::string_view gl_renderer);

// Picks the software scene graph when OpenGL is missing or runs on the CPU. Call once the
// application object exists and before any window does. A backend the user chose through Qt's
// own environment settings is left alone.
void choose_render_backend();

}  // namespace shell
