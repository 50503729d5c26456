/*
 * Runs a table of renderer strings through PWIsSoftwareRenderer, where an empty or null name must
 * count as not software.
 */
#include "PWSoftwareGL.h"

#include <gtest/gtest.h>

TEST(PWSoftwareGL, NamesOfSoftwareRasterisers) {
    // The llvmpipe and Radeon rows both contain "LLVM 15.0.6" yet expect opposite answers, so
    // matching on LLVM alone fails; "Mesa" likewise appears on both sides.
    static const struct {
        const char *renderer;
        bool software;
    } kCases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 Software Rasterizer", true},
        {"swrast", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.renderer ? c.renderer : "(null)");
        EXPECT_EQ(PWIsSoftwareRenderer(c.renderer), c.software);
    }
}
