#pragma once
// The CPU renderer's row kernels: the few loops a frame spends its time in,
// each as a plain scalar reference and as SSE2 and AVX2 code that gives the
// very same bytes (the tests hold them to it). The renderer takes the best
// path the processor has, chosen once at run time.
//
// Pixels are 4 bytes, blue, green, red, alpha (or a byte the surface
// ignores). Fixed point: a slide is resampled separably, first along a
// source row into 16-bit values with 7 fraction bits (resampleRow), then
// between two such rows into bytes (lerpRows); 7-bit weights keep every sum
// inside 16 bits.

#include <cstdint>

// One output column's taps: source pixels index and index + 1 are read,
// mixed as (128 - f) : f; weights holds 128 - f four times, then f four times.
struct PWPixelKernels {
    const char *name;  // "scalar", "SSE2" or "AVX2"

    // out[4x + c] = src[i + 0][c] x (128 - f) + src[i + 1][c] x f, for the
    // count columns x with i = index[x], f its weight (8 per column in
    // weights). Reads 8 bytes at each src + 4 x index[x].
    void (*resampleRow)(const uint8_t *src, const int32_t *index, const int16_t *weights, int count,
                        int16_t *out);
    // out = (a x (128 - g) + b x g + 2^13) >> 14 for 4 x count values;
    // g in 0..128.
    void (*lerpRows)(const int16_t *a, const int16_t *b, int g, int count, uint8_t *out);
    // The same row mixed over dst at level A (0..256):
    // dst = (dst x (256 - A) + row x A + 128) >> 8.
    void (*lerpRowsOver)(const int16_t *a, const int16_t *b, int g, int A, int count, uint8_t *dst);
    // dst = (dst x k + 128) >> 8 for 4 x count bytes; k in 0..256.
    void (*scaleRow)(uint8_t *dst, int count, int k);
    // A premultiplied row over dst at level A (0..256): s = (src x A + 128)
    // >> 8, dst = min(255, s + div255(dst x (255 - s.alpha))), with
    // div255(x) = (x + 128 + ((x + 128) >> 8)) >> 8.
    void (*blendPremultiplied)(const uint8_t *src, int A, int count, uint8_t *dst);
};

enum class PWKernelPath { kScalar, kSSE2, kAVX2 };

// The best path this processor runs: AVX2, else SSE2 (every x86-64), else
// the scalar code.
PWKernelPath PWBestKernelPath();
// The kernels of a path; one the processor lacks gives the best it has.
const PWPixelKernels &PWKernelsFor(PWKernelPath path);
