#include "PWCompositor.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

// A level 0..1 as a weight 0..256.
int level256(float alpha) {
    long v = std::lround(double(alpha) * 256);
    return int(std::clamp(v, 0L, 256L));
}

// The taps of one output pixel along an axis of `size` texels: texel
// coordinate at `at` (the pixel centre mapped into the photo), less half a
// texel to the left neighbour, with the 7-bit weight of the right one.
// Clamped to the edge: before the first centre all of the first texel,
// past the last all of the last.
void tap(double at, int size, bool pairReadable, int32_t *index, int *weight) {
    double u = at - 0.5;
    double floor = std::floor(u);
    int32_t i = int32_t(floor);
    int f = int(std::lround((u - floor) * 128));
    if (f == 128) i += 1, f = 0;
    if (i < 0) {
        i = 0;
        f = 0;
    } else if (i >= size - 1) {
        // A column reads texels i and i + 1, so it leans on the last pair;
        // a row reads row i alone there.
        if (pairReadable) {
            i = size - 2;
            f = 128;
        } else {
            i = size - 1;
            f = 0;
        }
    }
    *index = i;
    *weight = f;
}

}  // namespace

float PWShadeOpacity(float ca, float h, float y) {
    // As the GL renderer's strip: nine vertex pairs, colours interpolated
    // linearly between them.
    double band = double(h) * 0.32;
    if (band <= 0 || y >= band) return 0;
    double f = std::max(0.0, double(y) / band);
    int i = std::min(int(f * 8), 7);
    double f0 = i * 0.125, f1 = f0 + 0.125;
    double a0 = double(ca * 0.45f) * (1 - f0) * (1 - f0);
    double a1 = double(ca * 0.45f) * (1 - f1) * (1 - f1);
    return float(a0 + (a1 - a0) * (f - f0) / 0.125);
}

PWCompositor::PWCompositor(PWKernelPath path) : k_(PWKernelsFor(path)) {}

void PWCompositor::plan(const PWCompositeSlide &s, SlideRows &rows, float W, float H, int width,
                        int height) {
    assert(s.width >= 2 && s.height >= 2);
    rows.columnIndex.resize(size_t(width));
    rows.columnWeights.resize(size_t(width) * 8);
    double sx = s.window.sx, perColumn = double(s.window.vw) / W;
    for (int x = 0; x < width; x++) {
        int f;
        tap(sx + (x + 0.5) * perColumn, s.width, true, &rows.columnIndex[size_t(x)], &f);
        int16_t *w = &rows.columnWeights[size_t(x) * 8];
        for (int c = 0; c < 4; c++) {
            w[c] = int16_t(128 - f);
            w[4 + c] = int16_t(f);
        }
    }
    rows.rowIndex.resize(size_t(height));
    rows.rowNext.resize(size_t(height));
    rows.rowWeight.resize(size_t(height));
    double sy = s.window.sy, perRow = double(s.window.vh) / H;
    for (int y = 0; y < height; y++) {
        int g;
        tap(sy + (y + 0.5) * perRow, s.height, false, &rows.rowIndex[size_t(y)], &g);
        rows.rowNext[size_t(y)] = std::min(rows.rowIndex[size_t(y)] + 1, s.height - 1);
        rows.rowWeight[size_t(y)] = int16_t(g);
    }
    for (auto &r : rows.resampled) r.resize(size_t(width) * 4);
    rows.holds[0] = rows.holds[1] = -1;
    rows.prefetched = -1;
}

// The source row resampled to the output's columns, computed once while it
// stays in use; `keep` is the other row the current output row needs.
const int16_t *PWCompositor::sourceRow(const PWCompositeSlide &s, SlideRows &rows, int32_t row,
                                       int32_t keep, int width) {
    for (int i = 0; i < 2; i++)
        if (rows.holds[i] == row) return rows.resampled[i].data();
    int slot = rows.holds[0] == keep ? 1 : 0;
    k_.resampleRow(s.pixels + ptrdiff_t(row) * s.rowBytes, rows.columnIndex.data(),
                   rows.columnWeights.data(), width, rows.resampled[slot].data());
    rows.holds[slot] = row;
    return rows.resampled[slot].data();
}

void PWCompositor::prefetch(const PWCompositeSlide &s, SlideRows &rows, int32_t row, int width) {
    if (row <= rows.prefetched) return;
    rows.prefetched = row;
    const uint8_t *base = s.pixels + ptrdiff_t(row) * s.rowBytes;
    const uint8_t *from = base + size_t(rows.columnIndex.front()) * 4;
    const uint8_t *to = base + size_t(rows.columnIndex[size_t(width) - 1]) * 4 + 8;
    for (const uint8_t *p = from; p < to; p += 64) __builtin_prefetch(p, 0, 0);
    __builtin_prefetch(to - 1, 0, 0);
}

void PWCompositor::compose(const PWCompositeScene &scene, const PWPixelFrame &frame) {
    const int width = frame.width, height = frame.height;
    if (!frame.pixels || width <= 0 || height <= 0) return;
    std::vector<const PWCompositeSlide *> slides;
    std::vector<int> levels;
    for (const PWCompositeSlide &s : scene.slides) {
        int A = level256(s.alpha);
        if (A == 0 || !s.pixels) continue;
        slides.push_back(&s);
        levels.push_back(A);
    }
    if (rows_.size() < slides.size()) rows_.resize(slides.size());
    for (size_t i = 0; i < slides.size(); i++)
        plan(*slides[i], rows_[i], scene.width, scene.height, width, height);

    for (int y = 0; y < height; y++) {
        uint8_t *out = frame.pixels + ptrdiff_t(y) * frame.stride;
        if (slides.empty() || levels[0] < 256) memset(out, 0, size_t(width) * 4);
        for (size_t i = 0; i < slides.size(); i++) {
            const PWCompositeSlide &s = *slides[i];
            SlideRows &rows = rows_[i];
            int32_t upper = rows.rowIndex[size_t(y)], lower = rows.rowNext[size_t(y)];
            if (y + 2 < height) {
                prefetch(s, rows, rows.rowIndex[size_t(y) + 2], width);
                prefetch(s, rows, rows.rowNext[size_t(y) + 2], width);
            }
            const int16_t *a = sourceRow(s, rows, upper, lower, width);
            const int16_t *b = sourceRow(s, rows, lower, upper, width);
            int g = rows.rowWeight[size_t(y)];
            if (levels[i] == 256)
                k_.lerpRows(a, b, g, width, out);
            else
                k_.lerpRowsOver(a, b, g, levels[i], width, out);
        }
        if (scene.shade > 0) {
            // The band's opacity at this row's pixel centre, y counted up.
            float opacity = PWShadeOpacity(scene.shade, scene.height, scene.height - (y + 0.5f));
            if (opacity > 0) k_.scaleRow(out, width, 256 - level256(opacity));
        }
        for (const PWCompositeText &t : scene.texts) {
            int A = level256(t.alpha);
            if (A == 0 || !t.pixels || y < t.top || y >= t.top + t.height) continue;
            int x0 = std::max(t.left, 0), x1 = std::min(t.left + t.width, width);
            if (x0 >= x1) continue;
            const uint8_t *src =
                t.pixels + (size_t(y - t.top) * size_t(t.width) + size_t(x0 - t.left)) * 4;
            k_.blendPremultiplied(src, A, x1 - x0, out + size_t(x0) * 4);
        }
    }
}
