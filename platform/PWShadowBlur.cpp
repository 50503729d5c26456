#include "PWShadowBlur.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

// The extended box of P. Gwosdek, S. Grewenig, A. Bruhn and J. Weickert,
// "Theoretical foundations of Gaussian convolution by extended box
// filtering" (2011): a box of radius r has the variance r (r + 1) / 3; adding
// a weight a on the two pixels at distance r + 1 (and normalising by
// 2r + 1 + 2a) makes any variance between two whole radii.
void PWBlurBox(double variance, int *radius, double *fraction) {
    int r = int(std::floor(0.5 * std::sqrt(12.0 * variance + 1.0) - 0.5));
    while (r > 0 && r * (r + 1) / 3.0 > variance) r--;
    while ((r + 1) * (r + 2) / 3.0 <= variance) r++;
    double a =
        (2 * r + 1) * (r * (r + 1) / 3.0 - variance) / (2.0 * (variance - (r + 1) * (r + 1)));
    *radius = r;
    *fraction = std::clamp(a, 0.0, 1.0);
}

namespace {

// One pass along a line of count values step apart, from src into dst;
// values beyond the ends are 0.
void boxLine(const float *src, float *dst, int count, ptrdiff_t step, int r, float a, float norm) {
    auto at = [&](int i) { return i >= 0 && i < count ? src[i * step] : 0.0f; };
    float sum = 0;
    for (int i = 0; i < std::min(r, count); i++) sum += src[i * step];
    for (int i = 0; i < count; i++) {
        if (i + r < count) sum += src[(i + r) * step];
        dst[i * step] = (sum + a * (at(i - r - 1) + at(i + r + 1))) * norm;
        if (i - r >= 0) sum -= src[(i - r) * step];
    }
}

// The same pass down every column at once, a row at a time, so that memory
// is read in order: sum holds each column's running window.
void boxColumns(const float *src, float *dst, int width, int height, int r, float a, float norm,
                float *sum) {
    std::fill(sum, sum + width, 0.0f);
    auto row = [&](int i) { return src + size_t(i) * width; };
    for (int i = 0; i < std::min(r, height); i++)
        for (int x = 0; x < width; x++) sum[x] += row(i)[x];
    for (int i = 0; i < height; i++) {
        if (i + r < height)
            for (int x = 0; x < width; x++) sum[x] += row(i + r)[x];
        float *out = dst + size_t(i) * width;
        const float *above = i - r - 1 >= 0 ? row(i - r - 1) : nullptr;
        const float *below = i + r + 1 < height ? row(i + r + 1) : nullptr;
        for (int x = 0; x < width; x++)
            out[x] = (sum[x] + a * ((above ? above[x] : 0.0f) + (below ? below[x] : 0.0f))) * norm;
        if (i - r >= 0)
            for (int x = 0; x < width; x++) sum[x] -= row(i - r)[x];
    }
}

}  // namespace

bool PWBlurMask(uint8_t *mask, int width, int height, size_t stride, float sigma) {
    if (!(sigma > 0) || width <= 0 || height <= 0) return true;
    int r;
    double a;
    PWBlurBox(double(sigma) * sigma / 3.0, &r, &a);
    const float fa = float(a), norm = float(1.0 / (2 * r + 1 + 2 * a));
    size_t count = size_t(width) * size_t(height);
    std::unique_ptr<float[]> one(new (std::nothrow) float[count]);
    std::unique_ptr<float[]> two(new (std::nothrow) float[count]);
    std::unique_ptr<float[]> sums(new (std::nothrow) float[size_t(width)]);
    if (!one || !two || !sums) return false;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) one[size_t(y) * width + x] = mask[y * stride + x];
    float *from = one.get(), *to = two.get();
    // Rows, then columns, three passes each; every pass reads one buffer and
    // writes the other.
    for (int pass = 0; pass < 3; pass++) {
        for (int y = 0; y < height; y++)
            boxLine(from + size_t(y) * width, to + size_t(y) * width, width, 1, r, fa, norm);
        std::swap(from, to);
    }
    for (int pass = 0; pass < 3; pass++) {
        boxColumns(from, to, width, height, r, fa, norm, sums.get());
        std::swap(from, to);
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            mask[y * stride + x] =
                uint8_t(std::clamp(from[size_t(y) * width + x] + 0.5f, 0.0f, 255.0f));
    return true;
}
