/*
 * Scales an image row by row with a separable filter and turns it upright as it writes. start
 * builds one weight table for each axis, sizes the row buffers and resets the counters; it must
 * succeed before pushRow is called. pushRow filters a source row across into the ring, then runs
 * the vertical filter for each output row whose last source row has arrived. A finished row goes
 * directly into the target when directRow gives a place for it, otherwise through scratch_ and
 * emit. The AVX2, SSE2 and plain loops do the same integer arithmetic, so a change to rounding or
 * weights must be made in all of them.
 */
#include "PWResample.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "PWSIMD.h"

namespace {

constexpr int kBits = 14;  // fixed-point weights: 1.0 = 1 << 14
// Half of 1.0, added before the shift by kBits so that results round to nearest instead of down.
constexpr int32_t kHalf = 1 << (kBits - 1);

double sinc(double x) {
    // A tap can fall exactly on the centre and would divide 0 by 0: at scale 3, output 0 has its
    // centre at 1.5, which is also the middle of source pixel 1.
    if (x == 0.0) return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    if (x <= -3.0 || x >= 3.0) return 0.0;
    return sinc(x) * sinc(x / 3.0);
}

// The casts through unsigned types keep a negative low weight from spreading its sign into the
// high half: pack(-1, 2) gives 0x0002ffff.
int32_t pack(int16_t low, int16_t high) {
    return int32_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}

// Callers have already added kHalf. The clamp is needed because the filter has negative weights,
// so a sharp edge can overshoot below 0 or above 255.
[[maybe_unused]] uint8_t clamp8(int32_t v) {
    v >>= kBits;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

bool quarterTurn(int orientation) { return orientation >= 5 && orientation <= 8; }

bool processorHasAVX2() {
#if defined(PW_HAVE_AVX2)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace

// Builds the weight table of one axis; equal sizes return early with no weights at all, so callers
// must test identity first. For 400 to 100 the scale is 4 and the support 12: output 10 has its
// centre at 42 and weighs source pixels 30 to 53, 24 taps.
PWResampler::Axis PWResampler::makeAxis(int sourceSize, int outputSize) {
    Axis axis;
    if (sourceSize == outputSize) {
        axis.identity = true;
        return axis;
    }
    // Each output pixel covers `scale` source pixels around its centre; when
    // shrinking, the filter is stretched by the same factor so that it
    // averages everything it covers.
    double scale = double(sourceSize) / outputSize;
    // When not shrinking the filter keeps its natural reach of 3 source pixels each side.
    double stretch = std::max(scale, 1.0);
    double support = 3.0 * stretch;
    int bound = int(std::ceil(support)) * 2 + 2;
    std::vector<int16_t> all(size_t(outputSize) * bound, 0);
    std::vector<double> w(bound);
    axis.first.resize(outputSize);
    axis.count.resize(outputSize);
    int widest = 1;
    for (int i = 0; i < outputSize; i++) {
        double centre = (i + 0.5) * scale;
        // The window is cut at the picture's edges: for 400 to 100, output 0 has its centre at 2
        // and keeps only pixels 0 to 13.
        int lo = std::max(int(centre - support + 0.5), 0);
        int hi = std::min(int(centre + support + 0.5), sourceSize);
        int n = std::min(hi - lo, bound);
        double sum = 0.0;
        // The 0.5 measures from the middle of the source pixel. In the 400 to 100 case the first
        // tap of output 10 is (30.5 - 42) / 4 = -2.875, just inside the filter's limit of 3.
        for (int k = 0; k < n; k++) sum += w[k] = lanczos3((lo + k + 0.5 - centre) / stretch);
        // Round to fixed point, then give the rounding error to the largest
        // weight so the weights sum to exactly one.
        int16_t *fixed = &all[size_t(i) * bound];
        int total = 0, largest = 0;
        for (int k = 0; k < n; k++) {
            // Dividing by sum brings windows cut at an edge back to full weight, so borders do not
            // darken.
            fixed[k] = int16_t(std::lround(w[k] / sum * (1 << kBits)));
            total += fixed[k];
            if (fixed[k] > fixed[largest]) largest = k;
        }
        // If the rounded weights add up to 16381, the largest one gains 3. An exact 16384 makes a
        // flat area of 200 come out as (200 * 16384 + 8192) >> 14 = 200.
        fixed[largest] = int16_t(fixed[largest] + ((1 << kBits) - total));
        axis.first[i] = lo;
        axis.count[i] = n;
        widest = std::max(widest, n);
    }
    // All outputs share the widest window's pair count, rounded up, so 7 taps take 4 pairs.
    // Shorter windows are filled out by the zeros that all was created with.
    axis.pairs = (widest + 1) / 2;
    axis.weights.resize(size_t(outputSize) * axis.pairs);
    for (int i = 0; i < outputSize; i++)
        for (int j = 0; j < axis.pairs; j++) {
            const int16_t *fixed = &all[size_t(i) * bound + 2 * j];
            axis.weights[size_t(i) * axis.pairs + j] = pack(fixed[0], fixed[1]);
        }
    return axis;
}

// Sets up all state for one picture. Rows are written into target.pixels during the later pushRow
// calls, so that memory must stay in place until the last row is in.
bool PWResampler::start(int sourceWidth, int sourceHeight, int orientation,
                        const PWPixelTarget &target, bool allowAVX2) {
    assert(sourceWidth > 0 && sourceHeight > 0 && target.width > 0 && target.height > 0);
    assert(target.rowBytes >= target.width * 4);
    target_ = target;
    // A value outside 1 to 8 is treated as already upright.
    orientation_ = (orientation >= 1 && orientation <= 8) ? orientation : 1;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    // Scaling works in stored orientation, so a quarter turn swaps the target's sides: a 300 x 400
    // target with orientation 6 is scaled as 400 x 300 and turned on writing.
    outWidth_ = quarterTurn(orientation_) ? target.height : target.width;
    outHeight_ = quarterTurn(orientation_) ? target.width : target.height;
    h_ = makeAxis(sourceWidth, outWidth_);
    v_ = makeAxis(sourceHeight, outHeight_);
    rowsIn_ = rowsOut_ = 0;

    // Ring rows are whole 32-byte blocks, zero past the pixels: the vertical
    // pass works on blocks, and what lands in a target row's padding is then
    // opaque black.
    stride_ = (size_t(outWidth_) * 4 + 31) & ~size_t(31);
    avx2_ = allowAVX2 && processorHasAVX2();
    // The ring must hold the longest vertical window, because an output row is filtered as soon as
    // its last source row arrives. Equal heights need no ring.
    ringRows_ = v_.identity ? 0 : *std::max_element(v_.count.begin(), v_.count.end()) + 1;
    if (ringRows_ > 0) {
        ring_ = PWPixelBuffer::allocate(stride_ * ringRows_);
        if (!ring_) return false;
        memset(ring_.data(), 0, ring_.size());
    }
    // The padding taps (zero weights) read a little past the row's end.
    padding_ = h_.identity ? 0 : 2 * h_.pairs + 4;
    if (avx2_ && !h_.identity) {
        // Groups hold two weight pairs; with an odd number of pairs, pairAt fills the last half
        // group with zeros.
        quads_ = (h_.pairs + 1) / 2;
        int outputPairs = outWidth_ / 2;
        wide_.assign(size_t(outputPairs) * quads_ * 16, 0);
        auto pairAt = [this](int x, int j) {
            return j < h_.pairs ? h_.weights[size_t(x) * h_.pairs + j] : 0;
        };
        for (int q = 0; q < outputPairs; q++)
            for (int g = 0; g < quads_; g++) {
                int32_t *w = &wide_[(size_t(q) * quads_ + g) * 16];
                // Each weight pair is repeated over four lanes, one for each channel. Lanes 0 to 3
                // serve output 2q and lanes 4 to 7 output 2q + 1, matching the order in which
                // horizontalAVX2 loads its pixels.
                for (int lane = 0; lane < 4; lane++) {
                    w[lane] = pairAt(2 * q, 2 * g);
                    w[4 + lane] = pairAt(2 * q + 1, 2 * g);
                    w[8 + lane] = pairAt(2 * q, 2 * g + 1);
                    w[12 + lane] = pairAt(2 * q + 1, 2 * g + 1);
                }
            }
    }
    window_.assign(size_t(2 * std::max(v_.pairs, 1)), nullptr);
    scratch_ = PWPixelBuffer::allocate(stride_);
    if (!scratch_) return false;
    memset(scratch_.data(), 0, stride_);

    for (int y = 0; y < target.height; y++) {
        uint8_t *pad = target.pixels + size_t(y) * target.rowBytes;
        // Padding bytes get the same opaque black as the vertical pass leaves there, so they do
        // not depend on which path wrote the row.
        for (int i = target.width * 4; i < target.rowBytes; i++) pad[i] = (i & 3) == 3 ? 255 : 0;
    }
    return true;
}

// Returns the target row that a stored row can be written to unchanged, or nullptr when it must
// pass through emit. Only orientations 1 and 4 keep the pixels of a row in order.
uint8_t *PWResampler::directRow(int storedY) const {
    // The vertical pass writes stride_ bytes, which may be more than the row holds: 10 pixels take
    // 40 bytes but a stride of 64, and the excess would run into the next row.
    if (size_t(target_.rowBytes) < stride_) return nullptr;
    if (orientation_ == 1) return target_.pixels + size_t(storedY) * target_.rowBytes;
    if (orientation_ == 4)
        return target_.pixels + size_t(outHeight_ - 1 - storedY) * target_.rowBytes;
    return nullptr;
}

void PWResampler::pushRow(const uint8_t *row) {
    assert(rowsIn_ < sourceHeight_);
    // With equal heights each source row is one output row, so it skips the ring.
    if (v_.identity) {
        uint8_t *direct = directRow(rowsIn_);
        uint8_t *out = direct ? direct : scratch_.data();
        if (h_.identity) {
            memcpy(out, row, size_t(outWidth_) * 4);
        } else {
            horizontal(row, out);
        }
        if (direct) {
            // A plain copy brings along the source's fourth byte, which must become 255; emit does
            // this itself on the other branch.
            for (int x = 0; x < outWidth_; x++) out[4 * x + 3] = 255;
        } else {
            emit(rowsIn_, out);
        }
        rowsIn_++;
        rowsOut_++;
        return;
    }
    // Overwrites the oldest row, which no later window needs.
    uint8_t *slot = ring_.data() + stride_ * (rowsIn_ % ringRows_);
    if (h_.identity) {
        memcpy(slot, row, size_t(outWidth_) * 4);
    } else {
        horizontal(row, slot);
    }
    rowsIn_++;
    // Window ends never decrease from one output row to the next, so the loop can stop at the
    // first incomplete one. One push may complete no row or several; ends are capped at the source
    // height, so the last push completes the rest.
    while (rowsOut_ < outHeight_ && v_.first[rowsOut_] + v_.count[rowsOut_] <= rowsIn_) {
        uint8_t *direct = directRow(rowsOut_);
        vertical(rowsOut_, direct ? direct : scratch_.data());
        if (!direct) emit(rowsOut_, scratch_.data());
        rowsOut_++;
    }
}

void PWResampler::horizontal(const uint8_t *in, uint8_t *out) const {
#if defined(PW_HAVE_AVX2)
    if (avx2_) {
        horizontalAVX2(in, out);
        return;
    }
#endif
    for (int x = 0; x < outWidth_; x++) horizontalPixel(in, x, out);
}

// Filters one output pixel. It reads 2 * pairs source pixels from first[x] even where the window
// is shorter, hence the readable padding asked of the caller.
void PWResampler::horizontalPixel(const uint8_t *in, int x, uint8_t *out) const {
    const int pairs = h_.pairs;
    const uint8_t *p = in + size_t(h_.first[x]) * 4;
    const int32_t *w = &h_.weights[size_t(x) * pairs];
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = _mm_set1_epi32(kHalf);
    for (int j = 0; j < pairs; j++, p += 8) {
        // Two neighbours, their channels interleaved (b0 b1 g0 g1 ...),
        // against the weight pair: one multiply-add gives 4 channels.
        __m128i two =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), zero);
        __m128i mixed = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(mixed, _mm_set1_epi32(w[j])));
    }
    acc = _mm_srai_epi32(acc, kBits);
    // The two saturating packs do the work of clamp8, limiting each channel to 0 to 255.
    acc = _mm_packs_epi32(acc, acc);
    acc = _mm_packus_epi16(acc, acc);
    uint32_t pixel = uint32_t(_mm_cvtsi128_si32(acc)) | 0xff000000u;
    memcpy(out + size_t(x) * 4, &pixel, 4);
#else
    int32_t acc[4] = {kHalf, kHalf, kHalf, kHalf};
    for (int j = 0; j < pairs; j++, p += 8) {
        // The int16_t casts restore the sign of negative weights.
        int32_t w0 = int16_t(w[j] & 0xffff), w1 = int16_t(uint32_t(w[j]) >> 16);
        for (int c = 0; c < 4; c++) acc[c] += w0 * p[c] + w1 * p[4 + c];
    }
    uint8_t *o = out + size_t(x) * 4;
    for (int c = 0; c < 3; c++) o[c] = clamp8(acc[c]);
    o[3] = 255;
#endif
}

#if defined(PW_HAVE_AVX2)
// Two outputs at once, one in each 128-bit lane, 4 taps per step: each lane
// loads 4 neighbouring pixels, a byte shuffle spreads them into two vectors
// of interleaved 16-bit channels (pixels 0 and 1, pixels 2 and 3), and two
// multiply-adds against the pre-spread weights add 4 taps to both outputs.
PW_AVX2 void PWResampler::horizontalAVX2(const uint8_t *in, uint8_t *out) const {
    // An index of -1 produces a zero byte, which widens each channel to 16 bits. The shuffle works
    // within each 128-bit lane, so the pattern is written twice.
    const __m256i first = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,
                                           0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i second =
        _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12,
                         -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m128i half = _mm_set1_epi32(kHalf);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xff000000u));
    const int outputPairs = outWidth_ / 2;
    for (int q = 0; q < outputPairs; q++) {
        const uint8_t *p0 = in + size_t(h_.first[2 * q]) * 4;
        const uint8_t *p1 = in + size_t(h_.first[2 * q + 1]) * 4;
        const __m256i *w = reinterpret_cast<const __m256i *>(&wide_[size_t(q) * quads_ * 16]);
        __m256i acc = _mm256_setzero_si256();
        for (int g = 0; g < quads_; g++, p0 += 16, p1 += 16, w += 2) {
            __m256i pixels = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p0))),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p1)), 1);
            acc = _mm256_add_epi32(
                acc, _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, first), _mm256_loadu_si256(w)));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, second),
                                                          _mm256_loadu_si256(w + 1)));
        }
        // Rounding is added once here, after both lanes are summed, which gives the same total as
        // starting from kHalf.
        __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm256_castsi256_si128(acc), half), kBits);
        __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm256_extracti128_si256(acc, 1), half), kBits);
        __m128i bytes =
            _mm_or_si128(_mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()), alpha);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + size_t(q) * 8), bytes);
    }
    // wide_ covers whole pairs of outputs only, so the last pixel of an odd width is done singly.
    if (outWidth_ & 1) horizontalPixel(in, outWidth_ - 1, out);
}

// The vertical pass 32 bytes at a time; the same steps as the SSE2 loop,
// each within its 128-bit lane.
PW_AVX2 void PWResampler::verticalAVX2(const uint8_t *const *rows, const int32_t *weights,
                                       int pairs, uint8_t *out) const {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(kHalf);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xff000000u));
    // Covers the whole stride, pixels and padding alike. The loads are aligned, so the ring's
    // start must lie on a 32-byte boundary; the store is unaligned because out may be a target
    // row.
    for (size_t i = 0; i < stride_; i += 32) {
        __m256i a0 = half, a1 = half, a2 = half, a3 = half;
        for (int j = 0; j < pairs; j++) {
            __m256i top = _mm256_load_si256(reinterpret_cast<const __m256i *>(rows[2 * j] + i));
            __m256i bottom =
                _mm256_load_si256(reinterpret_cast<const __m256i *>(rows[2 * j + 1] + i));
            __m256i weight = _mm256_set1_epi32(weights[j]);
            __m256i lo = _mm256_unpacklo_epi8(top, bottom), hi = _mm256_unpackhi_epi8(top, bottom);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), weight));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), weight));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), weight));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), weight));
        }
        // The unpacks and packs both work within lanes, so the bytes return to their original
        // order without a permute.
        __m256i low =
            _mm256_packs_epi32(_mm256_srai_epi32(a0, kBits), _mm256_srai_epi32(a1, kBits));
        __m256i high =
            _mm256_packs_epi32(_mm256_srai_epi32(a2, kBits), _mm256_srai_epi32(a3, kBits));
        __m256i bytes = _mm256_or_si256(_mm256_packus_epi16(low, high), alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), bytes);
    }
}
#else
// Empty bodies satisfy the declarations; avx2_ stays false in such a build, so they are not
// reached.
void PWResampler::horizontalAVX2(const uint8_t *, uint8_t *) const {}
void PWResampler::verticalAVX2(const uint8_t *const *, const int32_t *, int, uint8_t *) const {}
#endif

// Combines ring rows into output row y. It fills the shared window_ even though it is const, so
// one resampler must not run it on two threads at once.
void PWResampler::vertical(int y, uint8_t *out) const {
    const int pairs = v_.pairs;
    const int first = v_.first[y], count = v_.count[y];
    const int32_t *w = &v_.weights[size_t(y) * pairs];
    // The window's rows; a padding weight (zero) reuses the first row.
    const uint8_t **rows = window_.data();
    // Source row numbers wrap around the ring: with 25 ring rows, a window of rows 30 to 53 uses
    // slots 5 to 24 and then 0 to 3.
    for (int k = 0; k < 2 * pairs; k++)
        rows[k] = ring_.data() + stride_ * ((first + (k < count ? k : 0)) % ringRows_);
    if (avx2_) {
        verticalAVX2(rows, w, pairs, out);
        return;
    }
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(kHalf);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xff000000u));
    for (size_t i = 0; i < stride_; i += 16) {
        __m128i a0 = half, a1 = half, a2 = half, a3 = half;
        for (int j = 0; j < pairs; j++) {
            __m128i top = _mm_load_si128(reinterpret_cast<const __m128i *>(rows[2 * j] + i));
            __m128i bottom = _mm_load_si128(reinterpret_cast<const __m128i *>(rows[2 * j + 1] + i));
            __m128i weight = _mm_set1_epi32(w[j]);
            __m128i lo = _mm_unpacklo_epi8(top, bottom), hi = _mm_unpackhi_epi8(top, bottom);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weight));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weight));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weight));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weight));
        }
        __m128i low = _mm_packs_epi32(_mm_srai_epi32(a0, kBits), _mm_srai_epi32(a1, kBits));
        __m128i high = _mm_packs_epi32(_mm_srai_epi32(a2, kBits), _mm_srai_epi32(a3, kBits));
        __m128i bytes = _mm_or_si128(_mm_packus_epi16(low, high), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
    }
#else
    for (size_t i = 0; i < stride_; i++) {
        int32_t acc = kHalf;
        for (int j = 0; j < pairs; j++) {
            int32_t w0 = int16_t(w[j] & 0xffff), w1 = int16_t(uint32_t(w[j]) >> 16);
            acc += w0 * rows[2 * j][i] + w1 * rows[2 * j + 1][i];
        }
        // The ring's fourth byte may hold anything the source had, so it is replaced and not
        // filtered.
        out[i] = (i & 3) == 3 ? 255 : clamp8(acc);
    }
#endif
}

void PWResampler::emit(int sy, const uint8_t *row) const {
    // Where stored pixel (sx, sy) lands in the upright picture, for the EXIF
    // orientations (TIFF 6.0, tag 274): 2-4 mirror or turn half-way, 5-8
    // swap rows and columns.
    const size_t rb = size_t(target_.rowBytes);
    const int ow = outWidth_, oh = outHeight_;
    auto put = [&](uint8_t *d, const uint8_t *s) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    };
    // The row stays a row here: orientation 2 reverses it, 4 changes its height in the picture,
    // and 3 does both.
    if (!quarterTurn(orientation_)) {
        bool mirror = orientation_ == 2 || orientation_ == 3;
        int y = (orientation_ == 3 || orientation_ == 4) ? oh - 1 - sy : sy;
        uint8_t *d = target_.pixels + rb * y;
        for (int x = 0; x < ow; x++) put(d + 4 * x, row + 4 * (mirror ? ow - 1 - x : x));
        return;
    }
    // A stored row becomes a target column. With orientation 6, stored row 0 fills the rightmost
    // column from the top down; with 8, the leftmost from the bottom up.
    int column = (orientation_ == 5 || orientation_ == 8) ? sy : oh - 1 - sy;
    bool upward = orientation_ == 7 || orientation_ == 8;
    uint8_t *d = target_.pixels + size_t(column) * 4;
    for (int sx = 0; sx < ow; sx++) put(d + rb * (upward ? ow - 1 - sx : sx), row + 4 * sx);
}
