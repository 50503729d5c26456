#pragma once
// One screenful of pixels as 0xRRGGBB, and what the end-to-end tests look
// for in it: photographs (many colours), caption text (near-white pixels),
// the caption band (a darker strip).

#include <cstdint>
#include <vector>

struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    static int luma(uint32_t p) {
        return (299 * int(p >> 16 & 255) + 587 * int(p >> 8 & 255) + 114 * int(p & 255)) / 1000;
    }
    // Mean luma of a rectangle.
    double meanLuma(int x0, int y0, int x1, int y1) const {
        double sum = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) sum += luma(at(x, y));
        return sum / (double(x1 - x0) * (y1 - y0));
    }
    // Pixels near white in a rectangle: caption text.
    int whiteIn(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                uint32_t p = at(x, y);
                n += (p >> 16 & 255) > 215 && (p >> 8 & 255) > 215 && (p & 255) > 215;
            }
        return n;
    }
    // Colours seen, at 4 bits a channel: a photograph has hundreds.
    int colours() const {
        std::vector<bool> seen(4096);
        int n = 0;
        for (uint32_t p : pixels) {
            int key = int(p >> 12 & 0xf00) | int(p >> 8 & 0xf0) | int(p >> 4 & 0xf);
            if (!seen[size_t(key)]) seen[size_t(key)] = true, n++;
        }
        return n;
    }
};
