// Subject finding: the 64 x 64 squeeze of a slide, and the focus from the
// edge map, the summed-area table and the centre weight.
#include "PWSubject.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Grey {
    uint8_t g[64 * 64] = {};
    void set(int x, int y, uint8_t v) { g[y * 64 + x] = v; }
};

struct Slide {
    int width, height, rowBytes;
    std::vector<uint8_t> pixels;
    Slide(int w, int h, uint32_t argb) : width(w), height(h), rowBytes((w * 4 + 31) & ~31) {
        pixels.resize(size_t(rowBytes) * h);
        fill(0, 0, w, h, argb);
    }
    void fill(int x0, int y0, int w, int h, uint32_t argb) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                memcpy(&pixels[size_t(y) * rowBytes + size_t(x) * 4], &argb, 4);
    }
};

}  // namespace

TEST(PWSlideSubjectTest, AFlatPictureKeepsTheCentre) {
    for (int v : {0, 128, 255}) {
        Grey flat;
        memset(flat.g, v, sizeof flat.g);
        PWFocus f = PWSubjectFocus(flat.g);
        EXPECT_EQ(f.x, 0.5f);
        EXPECT_EQ(f.y, 0.5f);
    }
}

// One bright dot gives its energy to its four neighbours; the best window is
// the one holding all of it with the highest centre weight.
TEST(PWSlideSubjectTest, CentresOnTheEdges) {
    static const struct {
        int x, y;
        float fx, fy;
    } kCases[] = {
        {32, 29, 0.5f, 0.453125f},       // at the weight's peak: windows 28..35 and 25..32
        {10, 12, 0.203125f, 0.234375f},  // away from it: the window nearest the centre
        {1, 1, 0.078125f, 0.078125f},    // by the corner: the ring itself counts nothing
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Grey dot;
        dot.set(c.x, c.y, 255);
        PWFocus f = PWSubjectFocus(dot.g);
        EXPECT_EQ(f.x, c.fx);
        EXPECT_EQ(f.y, c.fy);
    }
}

// Two dots mirrored about the middle of the width score exactly the same:
// the earlier window (the left one) keeps the focus.
TEST(PWSlideSubjectTest, ATieKeepsTheEarlierWindow) {
    Grey two;
    two.set(12, 30, 200);
    two.set(63 - 12, 30, 200);
    PWFocus f = PWSubjectFocus(two.g);
    EXPECT_LT(f.x, 0.5f);
    Grey mirrored;
    mirrored.set(12, 30, 200);
    PWFocus left = PWSubjectFocus(mirrored.g);
    EXPECT_EQ(f.x, left.x);
    EXPECT_EQ(f.y, left.y);
}

TEST(PWSlideSubjectTest, TheCentreWeightPrefersTheMiddle) {
    Grey both;
    for (int d = 0; d < 4; d++) {
        both.set(8 + d, 8 + d, 255);    // near the corner
        both.set(30 + d, 28 + d, 255);  // near the middle: same pattern
    }
    PWFocus f = PWSubjectFocus(both.g);
    EXPECT_GT(f.x, 0.4f);
    EXPECT_GT(f.y, 0.4f);
}

TEST(PWSlideSubjectTest, TheFocusStaysOnTheGridInsideTheRing) {
    uint32_t seed = 1;
    for (int round = 0; round < 20; round++) {
        Grey noise;
        for (uint8_t &v : noise.g) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        PWFocus f = PWSubjectFocus(noise.g);
        SCOPED_TRACE(round);
        EXPECT_GE(f.x, 0.0625f);
        EXPECT_LE(f.x, 0.9375f);
        EXPECT_GE(f.y, 0.0625f);
        EXPECT_LE(f.y, 0.9375f);
        EXPECT_EQ(f.x * 64, float(int(f.x * 64)));
        EXPECT_EQ(f.y * 64, float(int(f.y * 64)));
    }
}

TEST(PWSlideSubjectTest, SqueezesTheSlideToGreyCells) {
    // Luma of (200, 100, 50) with the Rec. 601 weights: 124.
    Slide flat(2150, 1434, 0xffc86432);
    uint8_t grey[64 * 64];
    PWSubjectSqueeze(flat.pixels.data(), flat.width, flat.height, flat.rowBytes, grey);
    for (int i = 0; i < 64 * 64; i++) ASSERT_EQ(grey[i], 124) << i;

    // The top-left quarter white: exactly the top-left 32 x 32 cells, row 0
    // being the top.
    Slide quarter(2150, 1434, 0xff000000);
    quarter.fill(0, 0, 1075, 717, 0xffffffff);
    PWSubjectSqueeze(quarter.pixels.data(), quarter.width, quarter.height, quarter.rowBytes, grey);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(grey[y * 64 + x], (x < 32 && y < 32) ? 255 : 0) << x << "," << y;
}

TEST(PWSlideSubjectTest, SqueezesSlidesSmallerThanTheMap) {
    static const struct { int w, h; } kSizes[] = {{2, 2}, {5, 3}, {63, 64}, {64, 65}, {3, 700}};
    for (const auto &s : kSizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        Slide slide(s.w, s.h, 0xff000000);
        slide.fill(0, 0, (s.w + 1) / 2, s.h, 0xffffffff);  // left half (or more) white
        uint8_t grey[64 * 64];
        PWSubjectSqueeze(slide.pixels.data(), slide.width, slide.height, slide.rowBytes, grey);
        EXPECT_EQ(grey[0], 255);
        EXPECT_EQ(grey[63 * 64 + 63], 0);
        PWFocus f = PWFindSubject(slide.pixels.data(), slide.width, slide.height, slide.rowBytes);
        EXPECT_GE(f.x, 0.0625f);
        EXPECT_LE(f.x, 0.9375f);
    }
}
