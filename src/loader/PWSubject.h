#pragma once
// Subject finding: where in a photo the bird is, so that the slow pan and
// zoom can move toward it.
//
// The photo is squeezed to a 64 x 64 grey picture (its aspect ratio not
// kept). The edge energy of each inner pixel is the squared difference of its
// left and right neighbours plus that of its upper and lower ones; the outer
// ring counts nothing. A summed-area table of the energies gives the energy of
// each of the 57 x 57 windows of 8 x 8 pixels in four reads, and each window's
// score is its energy times a Gaussian weight (standard deviation 0.28 of the
// picture, centred at the middle of the width and a little above the middle
// of the height), since the subject of a photo tends to be near its centre.
// The best window's centre is the focus; windows are walked row by row, a
// tie keeps the earlier one, and a picture without any edge keeps the
// centre. The focus thus lies between 1/16 and 15/16 in steps of 1/64.
//
// The squeeze averages boxes of the slide (the already-scaled photo) and
// reads every other row: the slide is already filtered to its own size, so
// the skipped rows add nothing a 64-pixel picture can show.

#include <cstdint>

inline constexpr int kPWSubjectSide = 64;

struct PWFocus {
    float x = 0.5f;  // fraction of the width from the left edge
    float y = 0.5f;  // fraction of the height from the top row
};

// Squeezes rows of blue, green, red, x pixels into 64 x 64 grey bytes, row 0
// being the top of the picture.
void PWSubjectSqueeze(const uint8_t *pixels, int width, int height, int rowBytes,
                      uint8_t grey[kPWSubjectSide * kPWSubjectSide]);

// The focus of a 64 x 64 grey picture, by edge energy, summed-area table and
// centre weight as described above.
PWFocus PWSubjectFocus(const uint8_t grey[kPWSubjectSide * kPWSubjectSide]);

// Both steps on a slide's pixels.
PWFocus PWFindSubject(const uint8_t *pixels, int width, int height, int rowBytes);
