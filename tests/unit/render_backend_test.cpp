#include "shell/render_backend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Renderer {
  std::string text;
  bool software;
};

class SoftwareRasterizer : public ::testing::TestWithParam<Renderer> {};

// Renderer strings as Mesa and the GPU drivers give them.
INSTANTIATE_TEST_SUITE_P(
    Renderers, SoftwareRasterizer,
    ::testing::Values(Renderer{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Renderer{"softpipe", true},
                      Renderer{"Google SwiftShader", true}, Renderer{"Mesa X11 Software Rasterizer", true},
                      Renderer{"LLVMPIPE", true},
                      // A GPU driver built on LLVM names LLVM without being a CPU rasterizer.
                      Renderer{"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
                      Renderer{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                      Renderer{"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false}, Renderer{"virgl", false},
                      Renderer{"", false}));

TEST_P(SoftwareRasterizer, IsToldByTheDriverName) {
  EXPECT_EQ(shell::is_software_rasterizer(GetParam().text), GetParam().software) << GetParam().text;
}

}  // namespace
