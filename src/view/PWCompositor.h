#pragma once
// PWCompositor: one frame of the CPU renderer, drawn in a single pass over
// the output rows.
//
// A frame is a scene: slides bottom first, each a photo window (PWMotion.h)
// that fills the view, mixed at its level over what is below; then the shade
// band; then texts, premultiplied, at their levels. For each output row the
// slides are resampled separably: the plan is an axis-aligned scale and
// offset, so per-column taps (source index and weight) are built once per
// frame and slide, each needed source row is resampled horizontally once
// (kept while the next output rows still need it, as they do when the photo
// is enlarged), and the output row is a vertical lerp of two such rows,
// written over the row of the slide below in the same pass. The band's
// factor is constant along a row, and the texts that cross the row are
// blended while the row is still in the cache. Source rows are prefetched
// two output rows ahead: photo rows lie in separate pages, so the hardware
// prefetcher does not find them on its own.
//
// Sampling follows OpenGL's linear filtering on a texture with clamped
// edges: output pixel (x, y) samples the photo at the window's point for
// (x + 0.5, y + 0.5), less half a texel, between the four nearest texels.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PWMotion.h"
#include "PWPixelKernels.h"
#include "PWPixelSurface.h"

// A photo in memory: 4 bytes a pixel, blue, green, red, 255; rows top first.
struct PWCompositeSlide {
    const uint8_t *pixels = nullptr;
    int width = 0, height = 0;  // pixels, at least 2 each
    ptrdiff_t rowBytes = 0;
    PWPlanWindow window{};  // the photo's window that fills the view
    float alpha = 1;        // 0..1
};

// A premultiplied image placed at whole pixels, rows counted from the top.
struct PWCompositeText {
    const uint8_t *pixels = nullptr;  // width x 4 bytes a row
    int width = 0, height = 0;
    int left = 0, top = 0;  // its top-left pixel in the frame; may lie outside
    float alpha = 1;        // 0..1
};

struct PWCompositeScene {
    float width = 0, height = 0;           // the view the windows and the band refer to
    std::vector<PWCompositeSlide> slides;  // bottom first
    float shade = 0;                       // the eased caption level; 0 = no band
    std::vector<PWCompositeText> texts;    // in drawing order
};

// The band's opacity at height y (pixels from the bottom) of an h-pixel
// view at caption level ca: 0.45 x ca x (1 - f)^2 at f = i / 8 of 32 % of
// the height, linear between those nine points, 0 above.
float PWShadeOpacity(float ca, float h, float y);

class PWCompositor {
public:
    explicit PWCompositor(PWKernelPath path = PWBestKernelPath());

    // Draws the scene into every pixel of frame.
    void compose(const PWCompositeScene &scene, const PWPixelFrame &frame);

    const PWPixelKernels &kernels() const { return k_; }

private:
    // A slide's taps for this frame, and the two resampled source rows kept.
    struct SlideRows {
        std::vector<int32_t> columnIndex;    // per output column
        std::vector<int16_t> columnWeights;  // 8 per output column
        std::vector<int32_t> rowIndex;       // per output row: the upper source row
        std::vector<int32_t> rowNext;        // per output row: the lower source row
        std::vector<int16_t> rowWeight;      // per output row: the lower row's weight, 0..128
        std::vector<int16_t> resampled[2];   // resampled source rows, 4 values a pixel
        int32_t holds[2] = {-1, -1};         // the source row each holds; -1 = none
        int32_t prefetched = -1;             // the last source row prefetched
    };

    void plan(const PWCompositeSlide &slide, SlideRows &rows, float W, float H, int width,
              int height);
    const int16_t *sourceRow(const PWCompositeSlide &slide, SlideRows &rows, int32_t row,
                             int32_t keep, int width);
    void prefetch(const PWCompositeSlide &slide, SlideRows &rows, int32_t row, int width);

    const PWPixelKernels &k_;
    std::vector<SlideRows> rows_;  // one per slide of the scene
};
