// A renderer without rectangle textures (Mesa told to hide them): the view
// says so in the log, draws nothing and starts no source.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>

#include "ViewHarness.h"

namespace {

TEST(NoRectangleTextures, TheViewLogsItAndDrawsNothing) {
    // Read by Mesa once, when the process makes its first context.
    setenv("MESA_EXTENSION_OVERRIDE",
           "-GL_ARB_texture_rectangle -GL_NV_texture_rectangle -GL_EXT_texture_rectangle", 1);
    ViewHarness h;
    ASSERT_TRUE(h.gl);
    h.gl->makeCurrent();
    glClearColor(0, 1, 0, 1);  // green: whatever the view draws would cover it
    glClear(GL_COLOR_BUFFER_BIT);

    testing::internal::CaptureStderr();
    PWSaverView &v = h.start();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Perlwing Photos: this renderer has no rectangle textures\n");
    EXPECT_FALSE(v.isGLReady());
    EXPECT_TRUE(h.sources.empty());
    h.runUntil(1);
    std::vector<uint8_t> p = h.pixels();
    for (size_t i = 0; i < p.size(); i += 4) {
        ASSERT_EQ(p[i + 1], 255) << "pixel " << i / 4;
        ASSERT_EQ(p[i + 2], 0) << "pixel " << i / 4;
    }
}

}  // namespace
