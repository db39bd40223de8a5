#include "shell/render_backend.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace shell {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The renderer string of a fresh context, or nothing when the platform has no working OpenGL.
std::string probe_renderer() {
  QOpenGLContext context;
  if (!context.create()) return {};
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
  const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string renderer = text ? text : "";
  context.doneCurrent();
  return renderer;
}

}  // namespace

bool is_software_rasterizer(std::string_view gl_renderer) {
  // Mesa's CPU drivers and the software renderers browsers and Windows ship. A GPU driver built
  // on LLVM names LLVM too ("AMD Radeon … LLVM 15"), so only the driver names count.
  static constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "swiftshader",
                                                                "software rasterizer"};
  const std::string renderer = lowered(gl_renderer);
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return renderer.find(name) != std::string::npos; });
}

void choose_render_backend() {
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) return;
  const std::string renderer = probe_renderer();
  // Read when Qt Quick sets up its first window, which comes after this.
  if (renderer.empty() || is_software_rasterizer(renderer)) qputenv("QT_QUICK_BACKEND", "software");
}

}  // namespace shell
