// The row kernels in three versions. The SIMD versions work on whole groups
// of pixels (2 or 4 for SSE2, 4 or 8 for AVX2) and hand the rest of a row to
// the scalar code, so every path computes the same integers in the same way.
#include "PWPixelKernels.h"

#include <algorithm>

#include "PWSIMD.h"

namespace {

// ---- Scalar: the reference.

void resampleRowScalar(const uint8_t *src, const int32_t *index, const int16_t *weights, int count,
                       int16_t *out) {
    for (int x = 0; x < count; x++) {
        // The pixel at index and the one to its right are both read, so an index may be at most
        // the row's width less 2. Widening to size_t comes before the multiplication.
        const uint8_t *p = src + size_t(index[x]) * 4;
        // A column has eight weights, four equal ones for the left pixel and four for the right,
        // laid out for the SIMD versions to multiply directly. One of each four is enough here.
        int w0 = weights[8 * x], w1 = weights[8 * x + 4];
        // The weights add up to 128, so results are channel values times 128, at most 255 x 128 =
        // 32640, which fits int16_t. Values 100 and 200 with weights 96 and 32 give 16000, which
        // is 125 x 128.
        for (int c = 0; c < 4; c++) out[4 * x + c] = int16_t(p[c] * w0 + p[4 + c] * w1);
    }
}

// Both inputs are scaled by 128 and the row weights add another 128, hence the shift by 14; 8192
// is half of that unit and rounds. For a = 12800, b = 25600 and g = 32 the sum is 2048000, giving
// 125.
uint8_t lerp1(int a, int b, int g) { return uint8_t((a * (128 - g) + b * g + 8192) >> 14); }

void lerpRowsScalar(const int16_t *a, const int16_t *b, int g, int count, uint8_t *out) {
    for (int i = 0; i < 4 * count; i++) out[i] = lerp1(a[i], b[i], g);
}

void lerpRowsOverScalar(const int16_t *a, const int16_t *b, int g, int A, int count, uint8_t *dst) {
    // A runs from 0 (dst unchanged) to 256 (dst replaced). The lerp is rounded to a byte before
    // the mix, and the SIMD versions must round at the same two places. With dst 40, a lerped 200
    // and A = 64 the result is 80.
    for (int i = 0; i < 4 * count; i++)
        dst[i] = uint8_t((dst[i] * (256 - A) + lerp1(a[i], b[i], g) * A + 128) >> 8);
}

void scaleRowScalar(uint8_t *dst, int count, int k) {
    // k is in 256ths: 256 leaves the row as it is, and 128 turns 201 into 101. Alpha is scaled
    // along with the colours.
    for (int i = 0; i < 4 * count; i++) dst[i] = uint8_t((dst[i] * k + 128) >> 8);
}

// Rounded x / 255 without a division, for products of two bytes (0 to 65025). For 15500: 15628 +
// 61 = 15689, shifted to 61, where 15500 / 255 is 60.8.
int div255(int x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

void blendPremultipliedScalar(const uint8_t *src, int A, int count, uint8_t *dst) {
    for (int x = 0; x < count; x++) {
        // The pixel's alpha is scaled by the level exactly as its colours are below, so the pixel
        // stays premultiplied. Alpha 200 at A = 128 gives 100, leaving 155 / 255 of dst.
        int alpha = (src[4 * x + 3] * A + 128) >> 8;
        for (int c = 0; c < 4; c++) {
            int s = (src[4 * x + c] * A + 128) >> 8;
            // The clamp matters only where a source colour exceeds its alpha; otherwise the sum
            // cannot pass 255. The SIMD versions clamp through the saturating pack instead.
            dst[4 * x + c] = uint8_t(std::min(255, s + div255(dst[4 * x + c] * (255 - alpha))));
        }
    }
}

#if defined(PW_HAVE_SSE2)

// ---- SSE2.

void resampleRowSSE2(const uint8_t *src, const int32_t *index, const int16_t *weights, int count,
                     int16_t *out) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        // Eight bytes are exactly the pixel at the index and its right neighbour, so the load
        // reads nothing the scalar code would not.
        __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + size_t(index[x]) * 4));
        __m128i p1 =
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + size_t(index[x + 1]) * 4));
        // Only the low 16 bits of each product are kept, which loses nothing as 255 x 128 fits.
        // The first four lanes take the left pixel's weights, the last four the right one's.
        __m128i m0 =
            _mm_mullo_epi16(_mm_unpacklo_epi8(p0, zero),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + 8 * x)));
        __m128i m1 = _mm_mullo_epi16(
            _mm_unpacklo_epi8(p1, zero),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + 8 * x + 8)));
        // Each product holds pixel i's four channels, then pixel i + 1's.
        __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(m0, m1), _mm_unpackhi_epi64(m0, m1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x), sum);
    }
    // Finishes an odd last column. src is not advanced, because the indices count from the start
    // of the source row.
    resampleRowScalar(src, index + x, weights + 8 * x, count - x, out + 4 * x);
}

// Two pixels of a and b (8 values each) into 8 lerped 16-bit values.
inline __m128i lerp2SSE2(const int16_t *a, const int16_t *b, __m128i weights) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    const __m128i round = _mm_set1_epi32(8192);
    // Interleaving puts each value of a beside its partner in b, so one madd yields a x (128 - g)
    // + b x g as a 32-bit sum. 16 bits would not hold it: it reaches 32640 x 128.
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(va, vb), weights);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(va, vb), weights);
    lo = _mm_srai_epi32(_mm_add_epi32(lo, round), 14);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, round), 14);
    // The values are already 0 to 255, so the pack only narrows them; lo holds the first pixel and
    // hi the second, which restores the order.
    return _mm_packs_epi32(lo, hi);
}

// The low half of each 32-bit lane weighs a and the high half b, matching the interleaving in
// lerp2SSE2. For g = 32 the halves are 96 and 32.
inline __m128i pairWeightsSSE2(int g) { return _mm_set1_epi32(int((128 - g) | (g << 16))); }

void lerpRowsSSE2(const int16_t *a, const int16_t *b, int g, int count, uint8_t *out) {
    __m128i w = pairWeightsSSE2(g);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i r0 = lerp2SSE2(a + 4 * x, b + 4 * x, w);
        __m128i r1 = lerp2SSE2(a + 4 * x + 8, b + 4 * x + 8, w);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x), _mm_packus_epi16(r0, r1));
    }
    // Up to three pixels remain; each pointer moves by the same four values a pixel.
    lerpRowsScalar(a + 4 * x, b + 4 * x, g, count - x, out + 4 * x);
}

// (d x (256 - A) + s x A + 128) >> 8 on 16-bit lanes; the sum fits 16 bits.
inline __m128i mixSSE2(__m128i d, __m128i s, __m128i keep, __m128i level) {
    // A product can reach 255 x 256 = 65280, beyond a signed lane, but the low 16 bits are the
    // same for signed and unsigned factors.
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(d, keep), _mm_mullo_epi16(s, level));
    // The shift must be logical: an arithmetic one would take sums of 32768 and more for negative
    // numbers. The largest is 65280 + 128 = 65408.
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}

void lerpRowsOverSSE2(const int16_t *a, const int16_t *b, int g, int A, int count, uint8_t *dst) {
    __m128i w = pairWeightsSSE2(g);
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi16(int16_t(256 - A)), level = _mm_set1_epi16(int16_t(A));
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i s0 = lerp2SSE2(a + 4 * x, b + 4 * x, w);
        __m128i s1 = lerp2SSE2(a + 4 * x + 8, b + 4 * x + 8, w);
        // dst is both input and output, so all four pixels are loaded before the store below
        // overwrites them.
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + 4 * x));
        __m128i m0 = mixSSE2(_mm_unpacklo_epi8(d, zero), s0, keep, level);
        __m128i m1 = mixSSE2(_mm_unpackhi_epi8(d, zero), s1, keep, level);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 4 * x), _mm_packus_epi16(m0, m1));
    }
    lerpRowsOverScalar(a + 4 * x, b + 4 * x, g, A, count - x, dst + 4 * x);
}

void scaleRowSSE2(uint8_t *dst, int count, int k) {
    const __m128i zero = _mm_setzero_si128(), kk = _mm_set1_epi16(int16_t(k)),
                  round = _mm_set1_epi16(128);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + 4 * x));
        // The lanes are unsigned here too: with k = 256 a value of 255 gives 65408, which fits
        // only because the shift is logical.
        __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), kk), round), 8);
        __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), kk), round), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 4 * x), _mm_packus_epi16(lo, hi));
    }
    scaleRowScalar(dst + 4 * x, count - x, k);
}

// Two premultiplied pixels (16-bit lanes) over two of dst.
inline __m128i blend2SSE2(__m128i s, __m128i d, __m128i level) {
    const __m128i round = _mm_set1_epi16(128), full = _mm_set1_epi16(255);
    // Scales colours and alpha by the level first; the next line then takes the already scaled
    // alpha, as the scalar code does.
    s = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s, level), round), 8);
    // 0xFF selects the fourth lane, alpha, for all four places. The low shuffle does this for the
    // first pixel and the high one for the second.
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(full, alpha)), round);
    // div255 in 16-bit lanes, with the 128 already added above. The largest intermediate is 65153
    // + 254 = 65407, so nothing overflows.
    t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    // May reach 510 for a colour above its alpha; the caller's packus brings that down to 255.
    return _mm_add_epi16(s, t);
}

void blendPremultipliedSSE2(const uint8_t *src, int A, int count, uint8_t *dst) {
    const __m128i zero = _mm_setzero_si128(), level = _mm_set1_epi16(int16_t(A));
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 4 * x));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + 4 * x));
        // Widening with zeros gives blend2SSE2 two whole pixels per call, so each alpha stays in
        // the same register as its colours.
        __m128i lo = blend2SSE2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), level);
        __m128i hi = blend2SSE2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), level);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 4 * x), _mm_packus_epi16(lo, hi));
    }
    blendPremultipliedScalar(src + 4 * x, A, count - x, dst + 4 * x);
}

#endif  // PW_HAVE_SSE2

#if defined(PW_HAVE_AVX2)

// ---- AVX2. Each 128-bit lane does what an SSE2 register does; the
// permutes put the lanes' results back in pixel order.

PW_AVX2 inline __m256i load2(const void *lo, const void *hi) {
    // The cast leaves the upper half undefined until the insert fills it. The two addresses need
    // not be adjacent or aligned.
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(lo))),
        _mm_loadu_si128(static_cast<const __m128i *>(hi)), 1);
}

PW_AVX2 void resampleRowAVX2(const uint8_t *src, const int32_t *index, const int16_t *weights,
                             int count, int16_t *out) {
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        __m128i p[4];
        for (int k = 0; k < 4; k++)
            p[k] =
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + size_t(index[x + k]) * 4));
        // Lane 0: columns x, x + 1; lane 1: x + 2, x + 3.
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(p[0], p[1])),
                                            _mm_unpacklo_epi64(p[2], p[3]), 1);
        const int16_t *w = weights + 8 * x;
        // Unpacking works within each lane, so the low halves are columns x and x + 2 and the high
        // halves x + 1 and x + 3. That is why the weights are taken from w and w + 16 here, and
        // from w + 8 and w + 24 below.
        __m256i m0 = _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), load2(w, w + 16));
        __m256i m1 = _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), load2(w + 8, w + 24));
        // The 64-bit unpack gathers the left products of all four columns and the right ones in
        // column order, so this kernel needs no permute.
        __m256i sum =
            _mm256_add_epi16(_mm256_unpacklo_epi64(m0, m1), _mm256_unpackhi_epi64(m0, m1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * x), sum);
    }
    resampleRowScalar(src, index + x, weights + 8 * x, count - x, out + 4 * x);
}

// Four pixels of a and b into 16 lerped 16-bit values: lane 0 holds the
// first two pixels, lane 1 the next two.
PW_AVX2 inline __m256i lerp4AVX2(const int16_t *a, const int16_t *b, __m256i weights) {
    __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
    __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
    const __m256i round = _mm256_set1_epi32(8192);
    // lo carries pixels 0 and 2, hi pixels 1 and 3, one per lane; the pack at the end joins them
    // as 0, 1 and 2, 3.
    __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), weights);
    __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), weights);
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), 14);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), 14);
    return _mm256_packs_epi32(lo, hi);
}

// Bytes of pixels 0, 1, 4, 5 | 2, 3, 6, 7 (packus across two lerp4) back in order.
PW_AVX2 inline __m256i inOrder(__m256i v) { return _mm256_permute4x64_epi64(v, 0xD8); }

PW_AVX2 void lerpRowsAVX2(const int16_t *a, const int16_t *b, int g, int count, uint8_t *out) {
    // The same weight pair as pairWeightsSSE2, in eight lanes.
    __m256i w = _mm256_set1_epi32(int((128 - g) | (g << 16)));
    int x = 0;
    // Each round writes 32 bytes, or 8 pixels. The pack interleaves the lanes of r0 and r1, so
    // without inOrder pixels 2, 3 and 4, 5 would be swapped.
    for (; x + 8 <= count; x += 8) {
        __m256i r0 = lerp4AVX2(a + 4 * x, b + 4 * x, w);
        __m256i r1 = lerp4AVX2(a + 4 * x + 16, b + 4 * x + 16, w);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * x),
                            inOrder(_mm256_packus_epi16(r0, r1)));
    }
    lerpRowsScalar(a + 4 * x, b + 4 * x, g, count - x, out + 4 * x);
}

PW_AVX2 inline __m256i mixAVX2(__m256i d, __m256i s, __m256i keep, __m256i level, __m256i round) {
    __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(d, keep), _mm256_mullo_epi16(s, level));
    // Logical shift for the same reason as in mixSSE2: the sum uses all 16 bits.
    return _mm256_srli_epi16(_mm256_add_epi16(sum, round), 8);
}

PW_AVX2 void lerpRowsOverAVX2(const int16_t *a, const int16_t *b, int g, int A, int count,
                              uint8_t *dst) {
    __m256i w = _mm256_set1_epi32(int((128 - g) | (g << 16)));
    const __m256i keep = _mm256_set1_epi16(int16_t(256 - A)), level = _mm256_set1_epi16(int16_t(A)),
                  round = _mm256_set1_epi16(128);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i s0 = lerp4AVX2(a + 4 * x, b + 4 * x, w);
        __m256i s1 = lerp4AVX2(a + 4 * x + 16, b + 4 * x + 16, w);
        // dst's pixels 0-3 and 4-7 as 16-bit lanes in the same order as s0, s1.
        __m256i d0 =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + 4 * x)));
        __m256i d1 = _mm256_cvtepu8_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + 4 * x + 16)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 4 * x),
                            inOrder(_mm256_packus_epi16(mixAVX2(d0, s0, keep, level, round),
                                                        mixAVX2(d1, s1, keep, level, round))));
    }
    lerpRowsOverScalar(a + 4 * x, b + 4 * x, g, A, count - x, dst + 4 * x);
}

PW_AVX2 inline __m256i scale4AVX2(const uint8_t *dst, __m256i k, __m256i round) {
    // The conversion widens 16 bytes straight across both lanes, so the pixels are in order until
    // the caller's pack, which inOrder then undoes.
    __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(dst)));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, k), round), 8);
}

PW_AVX2 void scaleRowAVX2(uint8_t *dst, int count, int k) {
    const __m256i kk = _mm256_set1_epi16(int16_t(k)), round = _mm256_set1_epi16(128);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i lo = scale4AVX2(dst + 4 * x, kk, round),
                hi = scale4AVX2(dst + 4 * x + 16, kk, round);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 4 * x),
                            inOrder(_mm256_packus_epi16(lo, hi)));
    }
    scaleRowScalar(dst + 4 * x, count - x, k);
}

// Four premultiplied pixels over four of dst, as 16-bit lanes.
PW_AVX2 inline __m256i blend4AVX2(const uint8_t *src, const uint8_t *dst, __m256i level) {
    const __m256i round = _mm256_set1_epi16(128), full = _mm256_set1_epi16(255);
    __m256i s = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)));
    __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(dst)));
    s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s, level), round), 8);
    // The shuffles act on each lane separately, so all four pixels get their own alpha in all four
    // places.
    __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(full, alpha)), round);
    t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    return _mm256_add_epi16(s, t);
}

PW_AVX2 void blendPremultipliedAVX2(const uint8_t *src, int A, int count, uint8_t *dst) {
    const __m256i level = _mm256_set1_epi16(int16_t(A));
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i lo = blend4AVX2(src + 4 * x, dst + 4 * x, level);
        __m256i hi = blend4AVX2(src + 4 * x + 16, dst + 4 * x + 16, level);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 4 * x),
                            inOrder(_mm256_packus_epi16(lo, hi)));
    }
    // Up to seven pixels remain for the scalar code, which rounds and clamps alike, so no seam
    // shows where it takes over.
    blendPremultipliedScalar(src + 4 * x, A, count - x, dst + 4 * x);
}

#endif  // PW_HAVE_AVX2

// Filled by position: the name first, then the functions in the order PWPixelKernels declares
// them. The tables below must keep the same order.
const PWPixelKernels kScalar = {"scalar",           resampleRowScalar, lerpRowsScalar,
                                lerpRowsOverScalar, scaleRowScalar,    blendPremultipliedScalar};
#if defined(PW_HAVE_SSE2)
const PWPixelKernels kSSE2 = {"SSE2",           resampleRowSSE2, lerpRowsSSE2,
                              lerpRowsOverSSE2, scaleRowSSE2,    blendPremultipliedSSE2};
#endif
#if defined(PW_HAVE_AVX2)
const PWPixelKernels kAVX2 = {"AVX2",           resampleRowAVX2, lerpRowsAVX2,
                              lerpRowsOverAVX2, scaleRowAVX2,    blendPremultipliedAVX2};
#endif

}  // namespace

PWKernelPath PWBestKernelPath() {
#if defined(PW_HAVE_AVX2)
    // Being compiled in does not mean the processor has AVX2, so it is asked at run time, once;
    // later calls reuse the answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return PWKernelPath::kAVX2;
#endif
#if defined(PW_HAVE_SSE2)
    // Taken without a run-time check wherever the SSE2 code is compiled in.
    return PWKernelPath::kSSE2;
#else
    return PWKernelPath::kScalar;
#endif
}

const PWPixelKernels &PWKernelsFor(PWKernelPath path) {
    PWKernelPath best = PWBestKernelPath();
    // A path above what this machine can run is lowered to the best one: AVX2 asked for on a
    // processor without it gives SSE2. This relies on the enum's values rising from scalar to
    // AVX2.
    if (int(path) > int(best)) path = best;
    switch (path) {
#if defined(PW_HAVE_AVX2)
        case PWKernelPath::kAVX2:
            return kAVX2;
#endif
#if defined(PW_HAVE_SSE2)
        case PWKernelPath::kSSE2:
            return kSSE2;
#endif
        // Serves the scalar path, and any value without a compiled table. The tables are constants
        // with static storage, so the returned reference stays valid while the program runs.
        default:
            return kScalar;
    }
}
