// The decoder's resampler on synthetic rows: exact weights, flat areas kept
// flat, gradients kept straight, and the same bytes from its AVX2 and SSE2
// code.
#include "PWResample.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Rows are rounded up to a multiple of 32 bytes, so a width of 33 needs 132 bytes and gets 160.
// Every byte starts at 0x11, which shows up wherever the resampler leaves a pixel unwritten.
struct Output {
    int width, height, rowBytes;
    std::vector<uint8_t> pixels;
    Output(int w, int h)
        : width(w), height(h), rowBytes((w * 4 + 31) & ~31), pixels(size_t(rowBytes) * h, 0x11) {}
    // The target points into this object's own pixels, so the object must outlive the resampler
    // that writes to it.
    PWPixelTarget target() { return PWPixelTarget{pixels.data(), width, height, rowBytes}; }
    const uint8_t *at(int x, int y) const { return &pixels[size_t(y) * rowBytes + size_t(x) * 4]; }
};

// Feeds a source whose pixel (x, y) is colour(x, y) through a resampler.
template <typename Colour>
void run(int sw, int sh, int orientation, Output &out, Colour colour, bool allowAVX2 = true) {
    // A failed ASSERT returns from this function only, and the calling test goes on to check an
    // output that was not filled.
    PWResampler r;
    ASSERT_TRUE(r.start(sw, sh, orientation, out.target(), allowAVX2));
    // The resampler may need room past the last source pixel. That room holds 0xee, so padding
    // that leaked into a result would spoil the flat and gradient checks at the right edge.
    std::vector<uint8_t> buffer((size_t(sw) + r.sourcePadding()) * 4, 0xee);
    for (int y = 0; y < sh; y++) {
        uint8_t *row = buffer.data();
        for (int x = 0; x < sw; x++) {
            // The colour is 0xRRGGBB and its low byte is stored first, which gives blue, green,
            // red in memory.
            uint32_t c = colour(x, y);
            row[4 * x] = uint8_t(c);
            row[4 * x + 1] = uint8_t(c >> 8);
            row[4 * x + 2] = uint8_t(c >> 16);
            row[4 * x + 3] = 0;  // whatever the decoder leaves there
        }
        r.pushRow(row);
    }
    EXPECT_TRUE(r.finished());
}

const struct {
    int sw, sh, tw, th;
} kScales[] = {
    {1500, 1000, 1075, 717}, {1125, 750, 1075, 717}, {100, 100, 100, 100},
    {101, 7, 33, 3},         {640, 480, 2, 2},       {17, 900, 16, 31},
};

}  // namespace

TEST(PWImageDecoderResampleTest, WeightsSumToExactlyOne) {
    for (const auto &c : kScales) {
        SCOPED_TRACE(std::to_string(c.sw) + " to " + std::to_string(c.tw));
        PWResampler::Axis axis = PWResampler::makeAxis(c.sw, c.tw);
        ASSERT_EQ(axis.identity, c.sw == c.tw);
        // Equal sizes, as in 100 to 100, have no weights to add up.
        if (axis.identity) continue;
        for (int i = 0; i < c.tw; i++) {
            int sum = 0;
            for (int j = 0; j < axis.pairs; j++) {
                // Each 32-bit entry packs two signed 16-bit weights. The casts to int16_t bring
                // back the sign of each half, without which a negative weight would add about
                // 65536 to the sum.
                int32_t pair = axis.weights[size_t(i) * axis.pairs + j];
                sum += int16_t(pair & 0xffff) + int16_t(uint32_t(pair) >> 16);
            }
            // Weights are fixed-point with 14 fraction bits, so 16384 stands for one. A sum off by
            // even one could shift a flat colour.
            ASSERT_EQ(sum, 1 << 14) << "output " << i;
            ASSERT_GE(axis.first[i], 0);
            // The source pixels an output draws on must end within the row.
            ASSERT_LE(axis.first[i] + axis.count[i], c.sw);
        }
    }
}

TEST(PWImageDecoderResampleTest, KeepsFlatAreasExactlyFlat) {
    for (const auto &c : kScales)
        for (int orientation : {1, 3, 6, 8}) {
            SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " orientation " +
                         std::to_string(orientation));
            // Orientations 5 to 8 swap the sides, so the 1075 x 717 target becomes 717 wide and
            // 1075 high.
            bool turned = orientation >= 5;
            Output out(turned ? c.th : c.tw, turned ? c.tw : c.th);
            run(c.sw, c.sh, orientation, out, [](int, int) { return 0xc86432u; });
            int wrong = 0;
            for (int y = 0; y < out.height; y++)
                for (int x = 0; x < out.width; x++) {
                    const uint8_t *p = out.at(x, y);
                    // The source's fourth byte is 0, so 255 here must come from the resampler
                    // itself.
                    wrong += p[0] != 0x32 || p[1] != 0x64 || p[2] != 0xc8 || p[3] != 255;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(PWImageDecoderResampleTest, KeepsAGradientStraight) {
    // A ramp from 0 to 250 over 1000 pixels, shrunk to 400: each output is
    // the ramp's value at its centre (the filter is symmetric).
    Output out(400, 10);
    run(1000, 25, 1, out, [](int x, int) { return uint32_t(x / 4) * 0x010101u; });
    // Ten outputs at each end are left out, where the filter's reach is cut short by the edge of
    // the source.
    for (int x = 10; x < 390; x++) {
        // Output 199 is centred on source position 199.5 * 2.5 - 0.5 = 498.25. A quarter of that
        // is 124.56, and rounding down loses 0.375 on average (the mean of 0, 0.25, 0.5 and 0.75),
        // which leaves 124.19.
        double want = ((x + 0.5) * 2.5 - 0.5) / 4 - 0.375;  // mean of floor(x / 4) around there
        EXPECT_NEAR(out.at(x, 5)[1], want, 1.0) << "x " << x;
    }
}

TEST(PWImageDecoderResampleTest, AVX2AndSSE2GiveTheSameBytes) {
    for (const auto &c : kScales)
        for (int orientation : {1, 2, 5, 7}) {
            SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " orientation " +
                         std::to_string(orientation));
            bool turned = orientation >= 5;
            Output fast(turned ? c.th : c.tw, turned ? c.tw : c.th), plain(fast.width, fast.height);
            // Unsigned products wrap, which scatters the values. The final shift by 8 clears the
            // top byte and leaves 24 bits of colour.
            auto noise = [](int x, int y) {
                return uint32_t((x * 2654435761u) ^ (y * 40503u)) * 2246822519u >> 8;
            };
            run(c.sw, c.sh, orientation, fast, noise, true);
            run(c.sw, c.sh, orientation, plain, noise, false);
            // This compares whole buffers, row padding included. Both start from the same 0x11
            // fill, so a difference can only come from what the two runs wrote.
            EXPECT_TRUE(fast.pixels == plain.pixels);
        }
}
