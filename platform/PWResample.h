#pragma once
// Streaming Lanczos-3 scaling of 32-bit pixel rows into an upright target.
//
// The source arrives one row at a time, top first, as stored in the file
// (before its EXIF orientation is applied); the resampler scales it to the
// target's size (its two sides swapped for the orientations that turn the
// picture a quarter turn) and writes each finished row into the target turned
// upright. Scaling is separable: each source row is filtered horizontally
// into a small ring of rows as it arrives, and every output row whose filter
// window is complete is then filtered vertically straight into the target.
// Memory is a few rows, whatever the picture's size.
//
// The filter is Lanczos-3, widened by the scale factor when shrinking (so it
// averages every source pixel and does not alias fine detail), with 14-bit
// fixed-point weights that sum exactly to one, so flat areas stay flat and
// the fourth byte stays 255. Both passes use AVX2 when the processor has it
// (chosen at run time), else SSE2 where the compiler targets it, else plain
// C++.

#include <cstdint>
#include <vector>

#include "PWImageDecoder.h"
#include "PWPixelBuffer.h"

class PWResampler {
public:
    // Prepares to scale a source of sourceWidth x sourceHeight pixels, stored
    // with the given EXIF orientation, into target (upright). The source must
    // not be smaller than the target on either axis (after the quarter turn).
    // false when memory cannot be had. allowAVX2 = false keeps to the SSE2
    // code (which gives the same bytes) on any processor.
    bool start(int sourceWidth, int sourceHeight, int orientation, const PWPixelTarget &target,
               bool allowAVX2 = true);

    // Pixels past the end of each source row that pushRow may read (and
    // weighs zero): a row handed over must be readable that far.
    int sourcePadding() const { return padding_; }
    // Takes the next source row (sourceWidth x 4 bytes: blue, green, red and
    // any fourth byte); writes every target row it completes.
    void pushRow(const uint8_t *row);
    // True once every source row has been pushed (and so every target row
    // written).
    bool finished() const { return rowsIn_ == sourceHeight_; }

    // The filter of one axis: for each output position, the first source
    // position and the weights (pairs of 14-bit fixed-point numbers packed
    // into 32 bits, low half first, padded with zero weights).
    struct Axis {
        int pairs = 0;                 // weight pairs per output position
        std::vector<int> first;        // first source position of each output
        std::vector<int> count;        // source positions it weighs (the rest pad)
        std::vector<int32_t> weights;  // output x pairs entries
        bool identity = false;         // same size: a plain copy
    };
    static Axis makeAxis(int sourceSize, int outputSize);

private:
    void horizontal(const uint8_t *in, uint8_t *out) const;
    void horizontalPixel(const uint8_t *in, int x, uint8_t *out) const;
    void horizontalAVX2(const uint8_t *in, uint8_t *out) const;
    void verticalAVX2(const uint8_t *const *rows, const int32_t *weights, int pairs,
                      uint8_t *out) const;
    void vertical(int y, uint8_t *out) const;
    uint8_t *directRow(int storedY) const;
    void emit(int storedY, const uint8_t *row) const;

    PWPixelTarget target_;
    int orientation_ = 1;
    int sourceWidth_ = 0, sourceHeight_ = 0;
    int outWidth_ = 0, outHeight_ = 0;  // stored orientation
    Axis h_, v_;
    bool avx2_ = false;
    // The horizontal weights laid out for AVX2: for each pair of outputs and
    // each group of 4 taps, two 8-lane vectors (see horizontalAVX2).
    std::vector<int32_t> wide_;
    int quads_ = 0;      // groups of 4 taps
    int padding_ = 0;    // see sourcePadding()
    int rowsIn_ = 0;     // source rows pushed
    int rowsOut_ = 0;    // output rows written
    size_t stride_ = 0;  // bytes per ring row (multiple of 32)
    int ringRows_ = 0;
    PWPixelBuffer ring_;     // ringRows_ horizontally scaled rows
    PWPixelBuffer scratch_;  // one output row that cannot go straight to the target
    mutable std::vector<const uint8_t *> window_;  // the vertical pass's rows
};
