#pragma once
// The decoders the slide benchmark measures ours against, run in process:
// libjpeg-turbo's own scaled decode (the floor no JPEG path can beat) and
// libvips's thumbnail as an application would call it.

#include <cstdint>
#include <string>
#include <vector>

namespace PWImageReference {

// Decodes JPEG bytes with the TurboJPEG API at scale scaleNum/8 into blue,
// green, red, x pixels, reusing *pixels. false when the data is not a JPEG.
bool turboDecode(const std::vector<uint8_t> &jpeg, int scaleNum, std::vector<uint8_t> *pixels,
                 int *width, int *height);

// libvips's thumbnail of the file, fitting inside width x height (EXIF
// auto-rotation, shrink-on-load, Lanczos-3), written out to memory as 8-bit
// RGB. false when libvips fails.
bool vipsThumbnail(const std::string &path, int width, int height, std::vector<uint8_t> *rgb,
                   int *outWidth, int *outHeight);

}  // namespace PWImageReference
