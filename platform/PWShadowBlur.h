#pragma once
// The blur of a text's shadow: a Gaussian over an 8-bit coverage mask, as a
// toolkit means a shadow's "blur radius" r — a Gaussian whose standard
// deviation is r / 2. It is made of three passes per axis of an extended box
// filter (a box of whole pixels plus a fraction of the next pixel on each
// side), whose variances add up to exactly the Gaussian's; three such passes
// are within a few percent of the Gaussian everywhere, and each costs the
// same whatever the radius. Outside the mask counts as transparent, so
// coverage near an edge fades out; a margin of twice the radius keeps
// nearly all of it inside.

#include <cstddef>
#include <cstdint>

// Blurs the width x height mask in place (rows stride bytes apart) with
// standard deviation sigma in pixels. sigma <= 0 leaves it as it is.
// Returns false only when its working memory cannot be had (the mask is
// then unchanged).
bool PWBlurMask(uint8_t *mask, int width, int height, size_t stride, float sigma);

// One pass's shape for a pass variance (pixels squared): a box of radius
// *radius whole pixels and a weight *fraction (0 <= f < 1) on the pixels
// just outside it. Its variance is exactly variance.
void PWBlurBox(double variance, int *radius, double *fraction);
