#include "PWMakeSlideTool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "PWImageWriter.h"
#include "PWSlideMaker.h"

namespace {

// The loader keeps its sizes at least this big (a view of 16 x 16, a texture
// side of 256); so does the tool, to make the same slide.
constexpr int kMinViewSide = 16;
constexpr int kMinTexture = 256;

// A cross at the focus: red arms with a black edge, so it shows on light and
// dark feathers alike.
void drawMark(PWSlide &slide) {
    int cx = int(slide.focusX * slide.width), cy = int(slide.focusY * slide.height);
    int arm = std::max(6, std::min(slide.width, slide.height) / 40);
    auto paint = [&](int x, int y, uint8_t r) {
        if (x < 0 || y < 0 || x >= slide.width || y >= slide.height) return;
        uint8_t *p = slide.pixels.data() + size_t(y) * slide.rowBytes + size_t(x) * 4;
        p[0] = 0;
        p[1] = 0;
        p[2] = r;
        p[3] = 255;
    };
    for (int pass = 0; pass < 2; pass++) {
        int half = pass == 0 ? 2 : 1;  // the black edge first, then the red core
        uint8_t red = pass == 0 ? 0 : 255;
        for (int d = -arm - (pass == 0); d <= arm + (pass == 0); d++)
            for (int t = -half; t <= half; t++) {
                paint(cx + d, cy + t, red);
                paint(cx + t, cy + d, red);
            }
    }
}

}  // namespace

int PWMakeSlideTool(const PWOptions &options) {
    int width = std::max(options.width, kMinViewSide);
    int height = std::max(options.height, kMinViewSide);
    int maxTexture = std::max(options.maxTexture, kMinTexture);

    std::string error;
    auto start = std::chrono::steady_clock::now();
    auto slide = PWSlideFromFile(options.file, width, height, maxTexture, &error);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!slide) {
        fprintf(stderr, "perlwing-photos: %s cannot be made into a slide: %s\n",
                options.file.c_str(), error.c_str());
        return 1;
    }
    printf("%dx%d rowBytes %d focus %.4f %.4f ms %.1f\n", slide->width, slide->height,
           slide->rowBytes, slide->focusX, slide->focusY, ms);
    if (!options.output.empty()) {
        if (options.mark) drawMark(*slide);
        if (!PWWriteImage(options.output, slide->pixels.data(), slide->width, slide->height,
                          slide->rowBytes, PWImageWriteOptions{}, &error)) {
            fprintf(stderr, "perlwing-photos: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
