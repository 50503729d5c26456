#pragma once
// The photograph the slide and loader benchmarks decode, drawn rather than
// shipped: a sky-to-foliage gradient behind a bird, with camera-like noise,
// so that its JPEG is about as large and as slow to decode as a camera's.
// Rows of blue, green, red, 255, top first, w x 4 bytes each.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// A scene at any size: a sky-to-foliage gradient, a bird (an ellipse of fine
// feather stripes with a darker head) off centre, and a little noise.
inline std::vector<uint8_t> BenchScene(int w, int h) {
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < h; y++) {
        double fy = double(y) / h;
        for (int x = 0; x < w; x++) {
            double fx = double(x) / w;
            // Out-of-focus leaves behind the bird.
            double leaves =
                14 * std::sin(x * 0.031 + std::sin(y * 0.017) * 3) * std::sin(y * 0.027);
            double r = 110 + 70 * std::sin(fx * 2.1 + fy * 1.3) + leaves;
            double g = 140 + 50 * std::cos(fx * 1.7 - fy * 2.2) + leaves;
            double b = 170 - 60 * fy + leaves * 0.5;
            double dx = (fx - 0.62) / 0.16, dy = (fy - 0.42) / 0.2;
            if (dx * dx + dy * dy < 1) {
                double feather =
                    std::sin(x * 1.9 + std::sin(y * 0.05) * 6) * std::sin(y * 1.3) * 45;
                r = 120 + feather;
                g = 95 + feather * 0.8;
                b = 70 + feather * 0.5;
                double hx = (fx - 0.69) / 0.05, hy = (fy - 0.3) / 0.07;
                if (hx * hx + hy * hy < 1) r = g = b = 40 + feather * 0.3;
            }
            seed = seed * 1664525u + 1013904223u;
            double noise = (int(seed >> 24) - 128) / 12.0;  // sensor noise, about +-10
            uint8_t *p = &bgra[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(std::clamp(b + noise, 0.0, 255.0));
            p[1] = uint8_t(std::clamp(g + noise, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(r + noise, 0.0, 255.0));
            p[3] = 255;
        }
    }
    return bgra;
}
