#include "PWSubject.h"

#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kSide = kPWSubjectSide;
constexpr int kWindow = 8;
constexpr int kWindows = kSide - kWindow + 1;  // 57 positions per axis

// Rows of the slide read per squeezed row: every other one (see the header).
constexpr int kRowStep = 2;

// Adds one row's bytes into 16-bit sums (the caller keeps each sum below
// 65536 by adding at most 257 rows).
void addRow(const uint8_t *row, size_t bytes, uint16_t *sums) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes; i += 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        __m128i *s = reinterpret_cast<__m128i *>(sums + i);
        _mm_storeu_si128(s, _mm_add_epi16(_mm_loadu_si128(s), _mm_unpacklo_epi8(b, zero)));
        _mm_storeu_si128(s + 1, _mm_add_epi16(_mm_loadu_si128(s + 1), _mm_unpackhi_epi8(b, zero)));
    }
#endif
    for (; i < bytes; i++) sums[i] = uint16_t(sums[i] + row[i]);
}

// The first pixel of cell i of n cells over size pixels; every cell has at
// least one pixel even when the picture is narrower than 64.
int cellStart(int i, int size) { return int((long long)i * size / kSide); }
int cellEnd(int i, int size) {
    int start = cellStart(i, size), end = cellStart(i + 1, size);
    return end > start ? end : start + 1;
}

}  // namespace

void PWSubjectSqueeze(const uint8_t *pixels, int width, int height, int rowBytes,
                      uint8_t grey[kSide * kSide]) {
    std::vector<uint16_t> sums(size_t(width) * 4);
    for (int j = 0; j < kSide; j++) {
        int top = cellStart(j, height), bottom = cellEnd(j, height);
        std::fill(sums.begin(), sums.end(), 0);
        int rows = 0;
        for (int y = top; y < bottom; y += kRowStep) {
            if (rows == 257) break;  // 257 x 255 still fits 16 bits
            addRow(pixels + size_t(y) * rowBytes, sums.size(), sums.data());
            rows++;
        }
        for (int i = 0; i < kSide; i++) {
            int left = cellStart(i, width), right = cellEnd(i, width);
            uint64_t b = 0, g = 0, r = 0;
            for (int x = left; x < right; x++) {
                b += sums[4 * x];
                g += sums[4 * x + 1];
                r += sums[4 * x + 2];
            }
            // Luma with the Rec. 601 weights, in 1/256.
            uint64_t count = uint64_t(rows) * (right - left) * 256;
            grey[j * kSide + i] = uint8_t((29 * b + 150 * g + 77 * r + count / 2) / count);
        }
    }
}

PWFocus PWSubjectFocus(const uint8_t grey[kSide * kSide]) {
    PWFocus focus;
    auto g = [grey](int x, int y) { return int(grey[y * kSide + x]); };

    // Summed-area table of the edge energy, row 0 and column 0 zero.
    static_assert(kSide == 64, "the table below is 65 x 65");
    double table[kSide + 1][kSide + 1];
    memset(table, 0, sizeof table);
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            int e = 0;
            if (x >= 1 && x <= kSide - 2 && y >= 1 && y <= kSide - 2) {
                int dx = g(x + 1, y) - g(x - 1, y), dy = g(x, y + 1) - g(x, y - 1);
                e = dx * dx + dy * dy;
            }
            table[y + 1][x + 1] = e + table[y][x + 1] + table[y + 1][x] - table[y][x];
        }

    double best = 0.0;
    for (int y = 0; y < kWindows; y++)
        for (int x = 0; x < kWindows; x++) {
            double energy = table[y + kWindow][x + kWindow] - table[y][x + kWindow] -
                            table[y + kWindow][x] + table[y][x];
            double cx = (x + 4) / 64.0, cy = (y + 4) / 64.0;
            double weight =
                std::exp(-((cx - 0.5) * (cx - 0.5) + (cy - 0.45) * (cy - 0.45)) / 0.1568);
            double score = weight * energy;
            if (score > best) {
                best = score;
                focus.x = float(x + 4) * 0.015625f;
                focus.y = float(y + 4) * 0.015625f;
            }
        }
    return focus;
}

PWFocus PWFindSubject(const uint8_t *pixels, int width, int height, int rowBytes) {
    uint8_t grey[kSide * kSide];
    PWSubjectSqueeze(pixels, width, height, rowBytes, grey);
    return PWSubjectFocus(grey);
}
