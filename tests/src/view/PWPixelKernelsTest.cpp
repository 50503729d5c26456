// The row kernels: each SIMD path gives the scalar reference's very bytes,
// on odd lengths (so the groups' tails run too), at every weight's extremes
// and on saturating input. And the compositor against a plain floating-point
// model of OpenGL's linear filtering, for windows that shrink, enlarge and
// touch the photo's edges, with every path.
#include "PWPixelKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "PWCompositor.h"

namespace {

// Lengths on both sides of 4, 8 and 16, so whole groups, a group plus one pixel and a tail alone
// are all met; 1923 is a long row with an odd end.
const int kCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 17, 33, 1923};

// PWKernelsFor returns a reference to a table, so equal addresses mean that two paths share one. A
// path that yields the scalar table is dropped, as it would be compared with itself, and AVX2 is
// dropped if it yields SSE2's table. The list can be empty.
std::vector<PWKernelPath> simdPaths() {
    std::vector<PWKernelPath> paths;
    for (PWKernelPath p : {PWKernelPath::kSSE2, PWKernelPath::kAVX2})
        if (&PWKernelsFor(p) != &PWKernelsFor(PWKernelPath::kScalar) &&
            (paths.empty() || &PWKernelsFor(p) != &PWKernelsFor(paths.back())))
            paths.push_back(p);
    return paths;
}

template <typename T>
std::vector<T> noise(size_t n, int lo, int hi, unsigned seed) {
    // The fixed seed makes a failure repeatable. The distribution draws int, since the standard
    // defines none for 8-bit types, and both bounds can occur.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<T> v(n);
    for (T &x : v) x = T(d(random));
    return v;
}

class Kernels : public testing::TestWithParam<PWKernelPath> {
protected:
    const PWPixelKernels &simd = PWKernelsFor(GetParam());
    const PWPixelKernels &ref = PWKernelsFor(PWKernelPath::kScalar);
};

TEST_P(Kernels, ResampleRowMatchesTheReference) {
    const int source = 50;
    std::vector<uint8_t> row = noise<uint8_t>(source * 4, 0, 255, 1);
    for (int count : kCounts) {
        // The largest index is 48 in a row of 50 pixels, so the pixel to its right still lies
        // inside the buffer.
        std::vector<int32_t> index = noise<int32_t>(size_t(count), 0, source - 2, unsigned(count));
        std::vector<int16_t> weights(size_t(count) * 8);
        for (int x = 0; x < count; x++) {
            // The two weights of a column sum to 128. Columns 0, 1 and 2 get f = 0, 128 and 74,
            // hence the pairs 128/0, 0/128 and 54/74; each weight is repeated for the pixel's four
            // channels.
            int f = x % 3 == 0 ? 0 : x % 3 == 1 ? 128 : (x * 37) % 129;  // the extremes too
            for (int c = 0; c < 4; c++) weights[size_t(x) * 8 + c] = int16_t(128 - f);
            for (int c = 0; c < 4; c++) weights[size_t(x) * 8 + 4 + c] = int16_t(f);
        }
        std::vector<int16_t> want(size_t(count) * 4), got(size_t(count) * 4);
        ref.resampleRow(row.data(), index.data(), weights.data(), count, want.data());
        simd.resampleRow(row.data(), index.data(), weights.data(), count, got.data());
        ASSERT_EQ(got, want) << simd.name << ", " << count << " columns";
    }
}

TEST_P(Kernels, LerpAndMixMatchTheReference) {
    for (int count : kCounts) {
        size_t n = size_t(count) * 4;
        // 32640 is 255 * 128, the largest value that a byte weighted by a pair summing to 128 can
        // reach.
        std::vector<int16_t> a = noise<int16_t>(n, 0, 32640, 2), b = noise<int16_t>(n, 0, 32640, 3);
        std::vector<uint8_t> dst = noise<uint8_t>(n, 0, 255, 4);
        for (int g : {0, 1, 64, 127, 128}) {
            std::vector<uint8_t> want(n), got(n);
            ref.lerpRows(a.data(), b.data(), g, count, want.data());
            simd.lerpRows(a.data(), b.data(), g, count, got.data());
            ASSERT_EQ(got, want) << simd.name << ", " << count << " pixels, g " << g;
            for (int A : {0, 1, 128, 255, 256}) {
                // The kernel blends into its destination, so both runs need a fresh copy of the
                // same background.
                std::vector<uint8_t> w = dst, o = dst;
                ref.lerpRowsOver(a.data(), b.data(), g, A, count, w.data());
                simd.lerpRowsOver(a.data(), b.data(), g, A, count, o.data());
                ASSERT_EQ(o, w) << simd.name << ", " << count << " pixels, g " << g << ", A " << A;
            }
        }
    }
}

TEST_P(Kernels, ShadeAndTextMatchTheReference) {
    for (int count : kCounts) {
        size_t n = size_t(count) * 4;
        std::vector<uint8_t> dst = noise<uint8_t>(n, 0, 255, 5);
        // Premultiplied text, and some pixels whose colour exceeds their
        // coverage, which must saturate alike.
        std::vector<uint8_t> text = noise<uint8_t>(n, 0, 255, 6);
        // Capping colour at coverage makes valid premultiplied pixels. Every third pixel, from the
        // first on, stays raw, so even a count of 1 has one that may saturate.
        for (size_t i = 0; i + 3 < n; i += 4)
            if (i % 12 != 0)
                for (int c = 0; c < 3; c++) text[i + c] = std::min(text[i + c], text[i + 3]);
        for (int level : {0, 1, 128, 255, 256}) {
            std::vector<uint8_t> w = dst, o = dst;
            ref.scaleRow(w.data(), count, level);
            simd.scaleRow(o.data(), count, level);
            ASSERT_EQ(o, w) << simd.name << ", " << count << " pixels, k " << level;
            // scaleRow has changed both rows in place; the blend must start from the same
            // untouched bytes again.
            w = o = dst;
            ref.blendPremultiplied(text.data(), level, count, w.data());
            simd.blendPremultiplied(text.data(), level, count, o.data());
            ASSERT_EQ(o, w) << simd.name << ", " << count << " pixels, A " << level;
        }
    }
}

// Google Test needs unique test names of letters, digits and underscores, so the kernels' names
// must keep to that. Dropping shared tables in simdPaths also avoids a repeated name.
std::string pathName(const testing::TestParamInfo<PWKernelPath> &info) {
    return PWKernelsFor(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(SIMD, Kernels, testing::ValuesIn(simdPaths()), pathName);
// Without this, Google Test reports a failure when simdPaths finds no path to test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Kernels);

// OpenGL's linear filter on a clamped texture, in double: the texel at
// coordinate (s, t), texel centres at half-integers.
double bilinear(const std::vector<uint8_t> &p, int w, int h, int rowBytes, double s, double t,
                int c) {
    // At s = 0.5, u is 0 and texel 0 counts alone. At s = 0.25, u is -0.25: floor gives i = -1 and
    // fu = 0.75, where a plain cast would give 0 and a negative weight.
    double u = s - 0.5, v = t - 0.5;
    int i = int(std::floor(u)), j = int(std::floor(v));
    double fu = u - i, fv = v - j;
    // Neighbours outside the photo repeat its edge texel, so i = -1 reads column 0.
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return double(p[size_t(y) * rowBytes + size_t(x) * 4 + c]);
    };
    return (at(i, j) * (1 - fu) + at(i + 1, j) * fu) * (1 - fv) +
           (at(i, j + 1) * (1 - fu) + at(i + 1, j + 1) * fu) * fv;
}

TEST(Compositor, SamplesAsOpenGLDoes) {
    // A row holds 37 * 4 = 148 bytes of pixels and 12 of padding; code that took the width for the
    // row length would drift further with each row.
    const int w = 37, h = 23, rowBytes = 160;  // padded rows
    // Smooth enough that the 7-bit weights stay within a level or two.
    std::vector<uint8_t> photo(size_t(rowBytes) * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *q = &photo[size_t(y) * rowBytes + size_t(x) * 4];
            q[0] = uint8_t(x * 255 / (w - 1));
            q[1] = uint8_t(y * 255 / (h - 1));
            q[2] = uint8_t(((x * 7 + y * 13) % 32) * 8);
            q[3] = 255;
        }
    static const struct {
        const char *what;
        int width, height;  // the frame
        // In photo pixels: left, top, width, height. The third case ends exactly on the edges,
        // 22.5 + 14.5 = 37 and 12.25 + 10.75 = 23.
        PWPlanWindow window;
        float alpha;
    } kCases[] = {
        {"shrinking, whole photo", 29, 17, {0, 0, 37, 23}, 1},
        {"enlarging 3x, at the top-left corner", 45, 30, {0, 0, 15, 10}, 1},
        {"enlarging, at the bottom-right edge", 61, 41, {22.5f, 12.25f, 14.5f, 10.75f}, 1},
        {"odd fractions, faded", 33, 19, {3.3f, 1.7f, 30.1f, 17.9f}, 0.37f},
    };
    for (PWKernelPath path : {PWKernelPath::kScalar, PWKernelPath::kSSE2, PWKernelPath::kAVX2}) {
        PWCompositor compositor(path);
        for (const auto &c : kCases) {
            PWCompositeScene scene;
            scene.width = float(c.width);
            scene.height = float(c.height);
            PWCompositeSlide slide;
            slide.pixels = photo.data();
            slide.width = w;
            slide.height = h;
            slide.rowBytes = rowBytes;
            slide.window = c.window;
            slide.alpha = c.alpha;
            scene.slides.push_back(slide);
            // Rounded up to a multiple of 16 bytes: 29 pixels take 116 bytes and get a stride of
            // 128.
            ptrdiff_t stride = (c.width * 4 + 15) / 16 * 16;
            // A non-zero fill, so that a pixel left unwritten does not pass for black.
            std::vector<uint8_t> out(size_t(stride) * c.height, 0xAB);
            compositor.compose(scene, {out.data(), c.width, c.height, stride});
            double worst = 0;
            for (int y = 0; y < c.height; y++)
                for (int x = 0; x < c.width; x++)
                    for (int ch = 0; ch < 3; ch++) {
                        // Pixel centres map to photo coordinates. Enlarging 3x, x = 1 gives 1.5 *
                        // 15 / 45 = 0.5, the centre of texel 0.
                        double s = c.window.sx + (x + 0.5) * c.window.vw / c.width;
                        double t = c.window.sy + (y + 0.5) * c.window.vh / c.height;
                        // Nothing lies under the slide, so fading scales its colour towards black.
                        double want = bilinear(photo, w, h, rowBytes, s, t, ch) * c.alpha;
                        worst = std::max(
                            worst, std::abs(out[size_t(y) * stride + size_t(x) * 4 + ch] - want));
                    }
            EXPECT_LE(worst, 1.5) << c.what << ", " << compositor.kernels().name;
        }
    }
}

// The band and a text, clipped at the frame's edges, over a flat grey.
TEST(Compositor, ShadeAndClippedTexts) {
    const int W = 40, H = 50;
    std::vector<uint8_t> grey(size_t(8) * 2, 200);  // a 2 x 2 photo
    PWCompositeScene scene;
    scene.width = W;
    scene.height = H;
    scene.slides.push_back({grey.data(), 2, 2, 8, {0, 0, 2, 2}, 1});
    scene.shade = 1;
    std::vector<uint8_t> text(size_t(10) * 6 * 4);
    for (size_t i = 0; i < text.size(); i += 4)
        text[i] = 0, text[i + 1] = 60, text[i + 2] = 0, text[i + 3] = 128;
    // Of 10 columns the first 4 fall off the left; of 6 rows from row 47 the last 3 fall below the
    // frame.
    scene.texts.push_back({text.data(), 10, 6, -4, 47, 0.5f});  // past the left and bottom edges
    ptrdiff_t stride = W * 4;
    std::vector<uint8_t> out(size_t(stride) * H);
    PWCompositor compositor;
    compositor.compose(scene, {out.data(), W, H, stride});
    auto px = [&](int x, int y) { return &out[size_t(y) * stride + size_t(x) * 4]; };
    // Band: none above 0.32 H, 0.45 at the bottom, linear between the pairs.
    for (int y : {0, 30, 33, 40, 49}) {
        // The opacity takes a height above the bottom edge, while rows count from the top. Row 33
        // has its centre at 16.5, just above the band's end at 0.32 * 50 = 16.
        double keep = 1 - PWShadeOpacity(1, H, H - (y + 0.5f));
        EXPECT_NEAR(px(20, y)[2], 200 * keep, 1) << "row " << y;
    }
    // A quarter of the way up the band: 0.45 * 0.75 * 0.75 = 0.253125.
    EXPECT_NEAR(PWShadeOpacity(1, 100, 8), 0.253125, 1e-6);
    EXPECT_NEAR(PWShadeOpacity(1, 100, 0), 0.45, 1e-6);
    EXPECT_EQ(PWShadeOpacity(1, 100, 32), 0);
    // The text's columns 4..9 land on 0..5, its rows 0..2 on rows 47..49.
    for (int y = 44; y < H; y++)
        for (int x = 0; x < 8; x++) {
            // The band darkens the photo before the text is laid on, so the text itself is not
            // dimmed.
            double under = 200 * (1 - PWShadeOpacity(1, H, H - (y + 0.5f)));
            bool in = y >= 47 && x < 6;
            // Opacity 0.5 halves both green, 60 to 30, and coverage, 128 to 64. On row 49 the band
            // leaves about 115.3, so the text gives 30 + 115.3 * 0.749, about 116.3. The loops
            // also take in three rows above and two columns to the right, where nothing may spill.
            double want = in ? 30 + under * (1 - 64 / 255.0) : under;
            EXPECT_NEAR(px(x, y)[1], want, 1.5) << x << "," << y;
        }
}

}  // namespace
