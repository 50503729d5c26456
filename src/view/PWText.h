#pragma once
// One rendered text image: a caption (title over subtitle) or the waiting
// note, drawn once with its soft shadow and then only faded and placed each
// frame. Made by make_text (PWCaption.h). The GL renderer makes and deletes
// its texture on the GL thread and lets the pixels go once the texture holds
// them; the CPU renderer reads the pixels in place. Destroying a PWText
// frees its pixels only: its texture must already be deleted.

#include <cstdint>
#include <memory>

class PWText {
public:
    // width x height pixels, 4 bytes each, rows top first, rows of width x 4
    // bytes; premultiplied alpha; memory order blue, green, red, alpha.
    std::unique_ptr<uint8_t[]> pixels;
    int32_t width = 0;     // image width in pixels, margins included
    int32_t height = 0;    // image height in pixels, margins included
    int32_t pad = 0;       // transparent margin on every side, holding the shadow's blur
    uint32_t texture = 0;  // the GL renderer's texture name; 0 = none
};
