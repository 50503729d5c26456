// A view whose GL context cannot be made current for a while, as when one
// output's context of several fails to switch: no upload, draw or delete may
// land in whichever context is current instead. The frames wait, the slide
// keeps its pixels until a frame can upload it, a texture that should go is
// deleted once the context is back, and the failure is logged once.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>

#include "PWShowTimings.h"
#include "ViewHarness.h"

namespace {

// The view's context, made to refuse the switch on demand.
class SwitchingContext : public PWGLContext {
public:
    explicit SwitchingContext(std::shared_ptr<PWEGLContext> real) : real(std::move(real)) {}
    bool makeCurrent() override { return !fails && real->makeCurrent(); }
    void flushBuffer() override { real->flushBuffer(); }
    void setSwapInterval(int interval) override { real->setSwapInterval(interval); }
    int pixelWidth() const override { return real->pixelWidth(); }
    int pixelHeight() const override { return real->pixelHeight(); }

    std::shared_ptr<PWEGLContext> real;
    bool fails = false;
};

// Texture names alive in the current context among the first few.
int liveTextures() {
    int live = 0;
    for (GLuint name = 1; name <= 32; name++) live += glIsTexture(name) ? 1 : 0;
    return live;
}

TEST(ContextSwitch, AFailedSwitchTouchesNoOtherContext) {
    ViewHarness h;
    auto switching = std::make_shared<SwitchingContext>(h.gl);
    h.context = switching;
    std::string error;
    std::unique_ptr<PWEGLContext> other = PWEGLContext::create(h.width, h.height, &error);
    ASSERT_TRUE(other) << error;

    PWSaverView &v = h.start();
    ASSERT_TRUE(v.isGLReady());
    h.deliver(MakeFlatSlide(150, 100, 200, 10, 10, "first"));  // uploaded: the context works
    ASSERT_NE(v.pendingSlide()->texture, 0u);

    // Another output's context is current and green; the view's cannot be had.
    ASSERT_TRUE(other->makeCurrent());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    switching->fails = true;
    testing::internal::CaptureStderr();
    h.deliver(MakeFlatSlide(150, 100, 30, 90, 220, "heron"));  // replaces the first
    const PWSlide &heron = *v.pendingSlide();
    EXPECT_EQ(heron.texture, 0u);
    EXPECT_NE(heron.pixels.data(), nullptr) << "kept for a later upload";
    h.runUntil(1);
    v.drawRect(0, 0, float(h.width), float(h.height));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Perlwing Photos: cannot make the OpenGL context current; frames wait until it "
              "can\n");
    EXPECT_EQ(liveTextures(), 0) << "nothing made in the other context";
    std::vector<uint8_t> p = other->readPixels();
    for (size_t i = 0; i < p.size(); i += 4)
        ASSERT_EQ((std::array<int, 3>{p[i], p[i + 1], p[i + 2]}), (std::array<int, 3>{0, 255, 0}))
            << "pixel " << i / 4 << " of the other context";
    EXPECT_FALSE(v.incomingSlide()) << "skipped frames do not advance";

    // The context is back: the slide is uploaded and fades in; the first
    // slide's texture is gone, only the heron's is alive.
    switching->fails = false;
    h.runUntil(1 + kPWFirstFadeSeconds + 0.5);
    ASSERT_TRUE(v.baseSlide());
    EXPECT_EQ(v.baseSlide()->articleID, "heron");
    EXPECT_NE(v.baseSlide()->texture, 0u);
    EXPECT_EQ(v.baseSlide()->pixels.data(), nullptr);
    p = h.pixels();
    const uint8_t *q = h.at(p, h.width / 2, h.height / 2);
    EXPECT_EQ((std::array<int, 3>{q[0], q[1], q[2]}), (std::array<int, 3>{30, 90, 220}));
    ASSERT_TRUE(h.gl->makeCurrent());
    EXPECT_EQ(liveTextures(), 1);
}

}  // namespace
