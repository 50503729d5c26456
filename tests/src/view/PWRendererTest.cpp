// The renderer's pixels, read back from an offscreen context: slides at a
// fade level, the photo window upright, the caption band, premultiplied
// text, the invisible warm-up and padded rows. And the capability probe, on
// extension strings of renderers we do not have.
#include "PWGLRenderer.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cmath>

#include "PWMotion.h"
#include "ViewHarness.h"

namespace {

TEST(Probe, ReadsTheExtensionString) {
    static const struct {
        const char *ext;
        bool rectangle;
    } kCases[] = {
        {nullptr, false},
        {"", false},
        {"GL_EXT_texture_rectangle", true},
        {"GL_ARB_multitexture GL_ARB_texture_rectangle GL_EXT_bgra", true},
        {"GL_ARB_texture_rectangle_extra GL_EXT_texture_rectangles", false},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(has_rectangle_textures(c.ext), c.rectangle) << (c.ext ? c.ext : "(null)");
}

class Renderer : public testing::Test {
protected:
    static constexpr int W = 64, H = 48;

    void SetUp() override {
        std::string error;
        gl = PWEGLContext::create(W, H, &error);
        ASSERT_TRUE(gl) << error;
        ASSERT_TRUE(gl->makeCurrent());
        begin_frame(W, H);
    }

    void TearDown() override {
        for (uint32_t &name : textures) delete_texture(&name);
    }

    // Fills the view with an opaque colour.
    void fill(float r, float g, float b) {
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
        glBlendFunc(GL_ONE, GL_ZERO);
        glColor4f(r, g, b, 1);
        glRectf(0, 0, W, float(gl->pixelHeight()));
        glEnable(GL_TEXTURE_RECTANGLE_ARB);
    }

    std::shared_ptr<PWSlide> textured(std::shared_ptr<PWSlide> s) {
        s->texture = make_texture(s->pixels.data(), s->width, s->height, s->rowBytes);
        textures.push_back(s->texture);
        return s;
    }

    // The pixel at column x, row y counted from the top: blue, green, red.
    std::array<int, 3> px(int x, int y) {
        if (pixels.empty()) pixels = gl->readPixels();
        const uint8_t *p = &pixels[(size_t(y) * W + x) * 4];
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<PWEGLContext> gl;
    std::vector<uint32_t> textures;
    std::vector<uint8_t> pixels;
};

// A flat slide over black at a fade level: the colour times the level.
TEST_F(Renderer, ASlideOverBlackShowsAtItsFadeLevel) {
    auto s = textured(MakeFlatSlide(100, 80, 40, 120, 200, "a"));
    s->start = 0;
    s->life = 10;
    s->z0 = s->z1 = 1;
    s->x0 = s->x1 = s->y0 = s->y1 = 0.5f;
    for (float alpha : {1.0f, 0.5f}) {
        begin_frame(W, H);
        draw_slide(*s, alpha, 5, W, H);
        pixels.clear();
        for (auto [x, y] : {std::pair{0, 0}, {W / 2, H / 2}, {W - 1, H - 1}}) {
            auto p = px(x, y);
            EXPECT_NEAR(p[0], 40 * alpha, 1) << "alpha " << alpha;
            EXPECT_NEAR(p[1], 120 * alpha, 1) << "alpha " << alpha;
            EXPECT_NEAR(p[2], 200 * alpha, 1) << "alpha " << alpha;
        }
    }
}

// A photo twice the view's size, blue with a red mark at its top-left
// corner and a green mark at the top-left of its bottom-right quarter. At
// zoom 2 the window is one quarter; each mark must land at the view's
// top-left corner when its quarter is shown, not mirrored.
TEST_F(Renderer, ThePhotoWindowIsShownUpright) {
    auto s = MakeFlatSlide(2 * W, 2 * H, 255, 0, 0, "a");
    auto mark = [&](int x0, int y0, uint8_t b, uint8_t g, uint8_t r) {
        for (int y = y0; y < y0 + 6; y++)
            for (int x = x0; x < x0 + 6; x++) {
                uint8_t *p = s->pixels.data() + size_t(y) * s->rowBytes + x * 4;
                p[0] = b, p[1] = g, p[2] = r;
            }
    };
    mark(0, 0, 0, 0, 255);
    mark(W, H, 0, 255, 0);
    textured(s);
    s->start = 0;
    s->life = 10;
    s->z0 = s->z1 = 2;
    static const struct {
        float pos;
        std::array<int, 3> corner;  // blue, green, red
    } kCases[] = {{0, {0, 0, 255}}, {1, {0, 255, 0}}};
    for (const auto &c : kCases) {
        s->x0 = s->x1 = s->y0 = s->y1 = c.pos;
        PWPlanWindow win = evaluate_plan(*s, 3, W, H);
        EXPECT_FLOAT_EQ(win.vw, W);
        EXPECT_FLOAT_EQ(win.sy, c.pos * H);
        begin_frame(W, H);
        draw_slide(*s, 1, 3, W, H);
        pixels.clear();
        EXPECT_EQ(px(2, 2), c.corner) << "window at " << c.pos;
        EXPECT_EQ(px(2, H - 3), (std::array<int, 3>{255, 0, 0})) << "window at " << c.pos;
        EXPECT_EQ(px(W - 3, 2), (std::array<int, 3>{255, 0, 0})) << "window at " << c.pos;
    }
}

// The band over white: 0.45 black at the bottom edge, 0.253125 at 0.08 H,
// nothing from 0.32 H up; linear between the strip's vertex pairs.
TEST_F(Renderer, TheCaptionBandDarkensTheBottomThird) {
    constexpr int kTall = 100;
    gl = PWEGLContext::create(W, kTall, nullptr);
    ASSERT_TRUE(gl && gl->makeCurrent());
    begin_frame(W, kTall);
    fill(1, 1, 1);
    draw_shade(1, W, kTall);
    std::vector<uint8_t> p = gl->readPixels();
    // The band's opacity at height y (pixel centre), between vertex pairs.
    auto opacity = [](double y) {
        double f = y / (kTall * 0.32);
        if (f >= 1) return 0.0;
        int i = int(f * 8);
        double f0 = i * 0.125, f1 = f0 + 0.125;
        double a0 = 0.45 * (1 - f0) * (1 - f0), a1 = 0.45 * (1 - f1) * (1 - f1);
        return a0 + (a1 - a0) * (f - f0) / 0.125;
    };
    EXPECT_NEAR(opacity(8), 0.253125, 1e-9);
    for (int y : {0, 4, 8, 20, 31, 32, 60, kTall - 1}) {
        int value = p[(size_t(kTall - 1 - y) * W + 10) * 4 + 1];
        EXPECT_NEAR(value, 255 * (1 - opacity(y + 0.5)), 1.5) << "height " << y;
    }
}

// Premultiplied text at 0.5: colour and coverage both halved, placed with
// its inner lower-left corner at (x, y); at 0 nothing shows.
TEST_F(Renderer, APremultipliedTextFadesColourAndCoverageTogether) {
    auto t = MakeFlatText(12, 10, 2, 40, 80, 160, 200);  // premultiplied
    t->texture = make_texture(t->pixels.get(), t->width, t->height, t->width * 4);
    textures.push_back(t->texture);
    for (float alpha : {0.5f, 0.0f}) {
        begin_frame(W, H);
        fill(100 / 255.0f, 100 / 255.0f, 100 / 255.0f);
        draw_text(*t, 20, 10, alpha);
        pixels.clear();
        // Covers columns 18..29 and rows (from the bottom) 8..17.
        double keep = 1 - alpha * 200 / 255.0;
        auto in = px(22, H - 1 - 12);
        EXPECT_NEAR(in[0], 40 * alpha + 100 * keep, 1.5) << "alpha " << alpha;
        EXPECT_NEAR(in[1], 80 * alpha + 100 * keep, 1.5) << "alpha " << alpha;
        EXPECT_NEAR(in[2], 160 * alpha + 100 * keep, 1.5) << "alpha " << alpha;
        for (auto [x, y] : {std::pair{18, 8}, {29, 17}})
            if (alpha > 0) {
                EXPECT_NE(px(x, H - 1 - y)[2], 100) << "inside at " << x << "," << y;
            }
        for (auto [x, y] : {std::pair{17, 12}, {30, 12}, {22, 7}, {22, 18}})
            EXPECT_EQ(px(x, H - 1 - y), (std::array<int, 3>{100, 100, 100}))
                << "outside at " << x << "," << y;
        if (alpha == 0) {
            EXPECT_EQ(in, (std::array<int, 3>{100, 100, 100}));
        }
    }
}

// The warm-up draws the whole texture into one pixel at zero alpha.
TEST_F(Renderer, TheWarmUpLeavesNoTrace) {
    auto s = textured(MakeFlatSlide(100, 80, 255, 255, 255, "a"));
    fill(0.2f, 0.4f, 0.6f);
    warm_texture(*s);
    std::array<int, 3> grey = {153, 102, 51};
    EXPECT_EQ(px(0, H - 1), grey);
    EXPECT_EQ(px(1, H - 2), grey);
}

// Rows wider than the picture: the padding (red here) never shows, and the
// row length is back at 0 afterwards.
TEST_F(Renderer, PaddedRowsAreSkipped) {
    auto s = MakeFlatSlide(W, H, 0, 255, 0, "a");
    s->rowBytes = W * 4 + 64;
    s->pixels = PWPixelBuffer::allocate(size_t(s->rowBytes) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < s->rowBytes / 4; x++) {
            uint8_t *p = s->pixels.data() + size_t(y) * s->rowBytes + x * 4;
            bool pad = x >= W;
            p[0] = 0, p[1] = pad ? 0 : 255, p[2] = pad ? 255 : 0, p[3] = 255;
        }
    textured(s);
    GLint rowLength = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0);
    glBlendFunc(GL_ONE, GL_ZERO);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, s->texture);
    quad(0, 0, W, H, 0, 0, W, H);
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x += 5)
            ASSERT_EQ(px(x, y), (std::array<int, 3>{0, 255, 0})) << x << "," << y;
}

TEST_F(Renderer, DeletingATextureClearsItsName) {
    uint32_t name = make_texture(MakeFlatSlide(4, 4, 0, 0, 0, "a")->pixels.data(), 4, 4, 32);
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(glIsTexture(name));
    delete_texture(&name);
    EXPECT_EQ(name, 0u);
    delete_texture(&name);
    EXPECT_EQ(name, 0u);
}

}  // namespace
