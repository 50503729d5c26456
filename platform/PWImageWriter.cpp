/*
 * Repacks the caller's rows into a tight RGB or RGBA buffer, wraps that as a libvips image and
 * passes it to the saver the path's suffix selects. An unknown suffix is refused before any pixel
 * is copied.
 */
#include "PWImageWriter.h"

#include <vector>

#include "PWVips.h"

namespace {

// Ignores ASCII case, so "A.JPG" matches ".jpg"; the length check keeps the pointer inside the
// string.
bool endsWith(const std::string &s, const char *suffix) {
    size_t n = strlen(suffix);
    if (s.size() < n) return false;
    return g_ascii_strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

}  // namespace

bool PWWriteImage(const std::string &path, const uint8_t *pixels, int width, int height,
                  int rowBytes, const PWImageWriteOptions &options, std::string *error) {
    if (!PWVipsStart(error)) return false;
    bool png = endsWith(path, ".png");
    bool jpeg = endsWith(path, ".jpg") || endsWith(path, ".jpeg");
    bool other = endsWith(path, ".webp") || endsWith(path, ".gif") || endsWith(path, ".tif") ||
                 endsWith(path, ".avif");
    if (!png && !jpeg && !other) {
        if (error) *error = "the file name ends in none of .png, .jpg, .webp, .gif, .tif and .avif";
        return false;
    }
    int bands = (png && options.alpha) ? 4 : 3;
    std::vector<uint8_t> rgb(size_t(width) * height * bands);
    // Input rows may carry padding, output rows none: at width 5 with 3 bands, row 2 starts at
    // byte 30.
    for (int y = 0; y < height; y++) {
        const uint8_t *in = pixels + size_t(y) * rowBytes;
        uint8_t *out = &rgb[size_t(y) * width * bands];
        for (int x = 0; x < width; x++, in += 4, out += bands) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (bands == 4) out[3] = in[3];
        }
    }
    // libvips does not copy this memory, so rgb must outlive the image.
    PWVipsRef<VipsImage> image(vips_image_new_from_memory(rgb.data(), rgb.size(), width, height,
                                                          bands, VIPS_FORMAT_UCHAR));
    int failed = !image;
    // Only the tag is stored; the pixels are not turned.
    if (!failed && options.orientation > 0)
        vips_image_set_int(image.get(), VIPS_META_ORIENTATION, options.orientation);
    // Exactly one of png, other and jpeg is true here, so a single saver runs.
    if (!failed && png) failed = vips_pngsave(image.get(), path.c_str(), nullptr);
    if (!failed && other) failed = vips_image_write_to_file(image.get(), path.c_str(), nullptr);
    if (!failed && jpeg)
        failed = vips_jpegsave(
            image.get(), path.c_str(), "Q", options.quality, "subsample_mode",
            options.subsample ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr);
    if (failed) {
        // Read the message before clearing: libvips's error buffer accumulates, and leftovers
        // would show up in a later error.
        if (error) *error = std::string("cannot write ") + path + ": " + vips_error_buffer();
        vips_error_clear();
        return false;
    }
    return true;
}
