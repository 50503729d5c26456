// The shadow's blur: a Gaussian of the requested standard deviation, made of
// three box passes, that keeps the mask's coverage and its centre.
#include "PWShadowBlur.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(PWShadowBlur, SpreadsLikeTheGaussian) {
    // A one-pixel line across the mask: each row's profile must have the
    // Gaussian's variance, its coverage and its centre.
    for (float sigma : {0.75f, 1.0f, 1.8f, 3.6f, 6.0f}) {
        SCOPED_TRACE(sigma);
        const int w = 81, h = 81, cx = 40;
        const size_t stride = 84;
        std::vector<uint8_t> mask(stride * h, 0);
        for (int y = 0; y < h; y++) mask[y * stride + cx] = 255;
        ASSERT_TRUE(PWBlurMask(mask.data(), w, h, stride, sigma));
        const int y = h / 2;  // a middle row, far from the top and bottom
        double sum = 0, mean = 0, var = 0;
        for (int x = 0; x < w; x++) {
            sum += mask[y * stride + x];
            mean += x * double(mask[y * stride + x]);
        }
        mean /= sum;
        for (int x = 0; x < w; x++) var += (x - mean) * (x - mean) * mask[y * stride + x];
        var /= sum;
        EXPECT_NEAR(sum, 255, 255 * 0.04) << "coverage kept";
        EXPECT_NEAR(mean, cx, 0.05) << "not shifted";
        EXPECT_NEAR(var, double(sigma) * sigma, 0.03 * sigma * sigma + 0.1);
        // Close to the Gaussian's own profile, not only in variance.
        for (int x = 0; x < w; x++) {
            double d = x - cx, g = 255 / (std::sqrt(2 * M_PI) * sigma) *
                                   std::exp(-d * d / (2.0 * sigma * sigma));
            ASSERT_NEAR(mask[y * stride + x], g, 0.04 * 255 / sigma + 1) << "at " << d;
        }
        // Bytes beyond the row's width are not touched.
        for (int yy = 0; yy < h; yy++)
            for (size_t x = w; x < stride; x++) ASSERT_EQ(mask[yy * stride + x], 0);
    }
}

TEST(PWShadowBlur, EachPassHasTheRequestedVariance) {
    for (double v : {0.1, 0.5, 0.6667, 1.0, 4.32, 33.3}) {
        int r;
        double a;
        PWBlurBox(v, &r, &a);
        EXPECT_GE(a, 0);
        EXPECT_LT(a, 1);
        // The discrete kernel's own variance.
        double weight = 2 * r + 1 + 2 * a, moment = 2 * a * (r + 1) * (r + 1);
        for (int k = 1; k <= r; k++) moment += 2.0 * k * k;
        EXPECT_NEAR(moment / weight, v, 1e-9) << v;
    }
}

TEST(PWShadowBlur, EdgesFadeAndZeroSigmaKeeps) {
    // A full mask loses coverage only near its edges (outside is transparent).
    const int w = 40, h = 40;
    std::vector<uint8_t> mask(w * h, 255);
    ASSERT_TRUE(PWBlurMask(mask.data(), w, h, w, 2));
    EXPECT_EQ(mask[20 * w + 20], 255);
    EXPECT_LT(mask[0], 128);
    std::vector<uint8_t> same(w * h, 7);
    ASSERT_TRUE(PWBlurMask(same.data(), w, h, w, 0));
    EXPECT_EQ(same, std::vector<uint8_t>(w * h, 7));
}

}  // namespace
