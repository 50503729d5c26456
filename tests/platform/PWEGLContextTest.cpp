// The offscreen context: made without a display, it draws with OpenGL 1.x
// calls and reads its pixels back with the top row first.
#include "PWEGLContext.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>

namespace {

TEST(EGLContext, DrawsAndReadsBackTopRowFirst) {
    std::string error;
    auto gl = PWEGLContext::create(32, 16, &error);
    ASSERT_TRUE(gl) << error;
    EXPECT_EQ(gl->pixelWidth(), 32);
    EXPECT_EQ(gl->pixelHeight(), 16);
    ASSERT_TRUE(gl->makeCurrent());
    gl->setSwapInterval(1);
    EXPECT_NE(strstr(reinterpret_cast<const char *>(glGetString(GL_VERSION)), "Compatibility"),
              nullptr)
        << glGetString(GL_VERSION);
    EXPECT_NE(gl->procAddress("glGenTextures"), nullptr);

    // Fixed-function drawing: blue below, red in the lowest 4 rows' left half.
    glViewport(0, 0, 32, 16);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 32, 0, 16, -1, 1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);
    glRectf(0, 0, 16, 4);
    gl->flushBuffer();

    std::vector<uint8_t> p = gl->readPixels();
    ASSERT_EQ(p.size(), 32u * 16 * 4);
    auto at = [&](int x, int y) {
        return std::vector<int>(&p[(y * 32 + x) * 4], &p[(y * 32 + x) * 4 + 4]);
    };
    EXPECT_EQ(at(0, 15),
              (std::vector<int>{0, 0, 255, 255}));  // bottom left: red (blue, green, red, alpha)
    EXPECT_EQ(at(15, 12), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(at(16, 15), (std::vector<int>{255, 0, 0, 255}));  // bottom right: blue
    EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0, 255}));    // top: blue
    EXPECT_EQ(at(0, 11), (std::vector<int>{255, 0, 0, 255}));
}

// Two contexts side by side, each with its own drawable.
TEST(EGLContext, ContextsKeepTheirOwnDrawables) {
    auto a = PWEGLContext::create(8, 8, nullptr);
    auto b = PWEGLContext::create(4, 2, nullptr);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->makeCurrent());
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(b->makeCurrent());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(b->readPixels()[0], 0);
    ASSERT_TRUE(a->makeCurrent());
    EXPECT_EQ(a->readPixels()[0], 255);
    b.reset();
    EXPECT_TRUE(a->makeCurrent());
}

TEST(EGLContext, RefusesAnEmptyDrawable) {
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 5}}) {
        std::string error;
        EXPECT_FALSE(PWEGLContext::create(w, h, &error)) << w << "x" << h;
        EXPECT_EQ(error, "the drawable needs a size of at least 1x1");
    }
}

}  // namespace
