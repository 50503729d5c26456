/*
 * Two independent decodes, one of JPEG bytes through TurboJPEG and one of a file through libvips,
 * each filling the caller's vector and size; those outputs count only when true is returned.
 */
#include "PWImageReference.h"

#include <turbojpeg.h>

#include "PWVips.h"

bool PWImageReference::turboDecode(const std::vector<uint8_t> &jpeg, int scaleNum,
                                   std::vector<uint8_t> *pixels, int *width, int *height) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return false;
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    bool ok = tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &w, &h, &subsampling,
                                  &colourspace) == 0;
    if (ok) {
        // TJSCALED rounds up: 1001 pixels at 2/8 give (2002 + 7) / 8 = 251.
        tjscalingfactor factor{scaleNum, 8};
        *width = TJSCALED(w, factor);
        *height = TJSCALED(h, factor);
        pixels->resize(size_t(*width) * *height * 4);
        // Pitch 0 means rows packed at width x 4 bytes, which is what the resize above allows for.
        ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels->data(), *width, 0, *height,
                           TJPF_BGRX, 0) == 0;
    }
    tjDestroy(handle);
    return ok;
}

bool PWImageReference::vipsThumbnail(const std::string &path, int width, int height,
                                     std::vector<uint8_t> *rgb, int *outWidth, int *outHeight) {
    if (!PWVipsStart(nullptr)) return false;
    PWVipsRef<VipsImage> image;
    if (vips_thumbnail(path.c_str(), image.put(), width, "height", height, nullptr)) {
        vips_error_clear();
        return false;
    }
    size_t size = 0;
    // libvips computes pixels on demand, so broken image data may fail only here.
    void *memory = vips_image_write_to_memory(image.get(), &size);
    if (!memory) {
        vips_error_clear();
        return false;
    }
    // The block belongs to GLib's allocator, so it is copied out and released with g_free.
    rgb->assign(static_cast<uint8_t *>(memory), static_cast<uint8_t *>(memory) + size);
    g_free(memory);
    *outWidth = image->Xsize;
    *outHeight = image->Ysize;
    return true;
}
