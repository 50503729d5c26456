#include "PWDecodeCost.h"

#include <cerrno>
#include <cstdarg>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include "PWJPEGScaled.h"

namespace {

// What a WebP file holds, from its chunks: the first image chunk says lossy
// ("VP8 ") or lossless ("VP8L"); an extended file's flags say animated.
struct WebPKind {
    bool animated = false;
    bool lossless = false;
    bool alpha = false;  // a lossy picture's alpha plane (ALPH)
};

WebPKind webpKind(int fd) {
    WebPKind kind;
    off_t at = 12;  // past "RIFF", the size and "WEBP"
    for (int chunk = 0; chunk < 64; chunk++) {
        unsigned char head[9];
        if (pread(fd, head, sizeof head, at) < 8) break;
        std::string fourcc(reinterpret_cast<const char *>(head), 4);
        uint32_t size = head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24;
        if (fourcc == "VP8X") kind.animated = (head[8] & 0x02) != 0;
        if (fourcc == "ALPH") kind.alpha = true;
        if (fourcc == "VP8L") kind.lossless = true;
        if (fourcc == "VP8 " || fourcc == "VP8L" || fourcc == "ANMF") break;
        at += off_t(8) + size + (size & 1);
    }
    return kind;
}

// libtiff reads the file through pread, like the JPEG decoder.
struct TiffFile {
    int fd;
    toff_t offset = 0;
    toff_t size = 0;
};

tmsize_t tiffRead(thandle_t h, void *buffer, tmsize_t n) {
    auto *f = static_cast<TiffFile *>(h);
    ssize_t got;
    do {
        got = pread(f->fd, buffer, size_t(n), off_t(f->offset));
    } while (got < 0 && errno == EINTR);
    if (got > 0) f->offset += toff_t(got);
    return got;
}

tmsize_t tiffWrite(thandle_t, void *, tmsize_t) { return -1; }

toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    auto *f = static_cast<TiffFile *>(h);
    if (whence == SEEK_CUR) offset += f->offset;
    if (whence == SEEK_END) offset += f->size;
    f->offset = offset;
    return offset;
}

int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffFile *>(h)->size; }
int tiffMap(thandle_t, void **, toff_t *) { return 0; }
void tiffUnmap(thandle_t, void *, toff_t) {}
int tiffQuiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// libvips reads a striped TIFF a strip at a time and a tiled one a tile at a
// time (its threads a row of tiles at most), each into a buffer for the
// compressed bytes and one for the decoded; planes stored apart (planar
// configuration 2) each have their own strips. A header libtiff cannot read
// counts as the whole picture.
PWDecodeCost tiffCost(int fd, uint64_t whole) {
    struct stat st;
    if (fstat(fd, &st) != 0) return {whole, "a TIFF"};
    TiffFile file{fd, 0, toff_t(st.st_size)};
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options) return {whole, "a TIFF"};
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    TIFF *tiff = TIFFClientOpenExt("photo", "rm", &file, tiffRead, tiffWrite, tiffSeek, tiffClose,
                                   tiffSize, tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return {whole, "a TIFF"};
    uint64_t bytes;
    const char *kind;
    if (TIFFIsTiled(tiff)) {
        uint32_t width = 0, tileWidth = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        uint64_t across = tileWidth ? (uint64_t(width) + tileWidth - 1) / tileWidth : 1;
        bytes = uint64_t(TIFFTileSize64(tiff)) * across * 2;
        kind = "a tiled TIFF";
    } else {
        uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
        TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        bytes =
            uint64_t(TIFFStripSize64(tiff)) * 2 * (planar == PLANARCONFIG_SEPARATE ? samples : 1);
        kind = "a TIFF";
    }
    TIFFClose(tiff);
    // A size libtiff cannot work out (0) is not a reason to believe it small.
    return {bytes ? bytes : whole, kind};
}

}  // namespace

PWDecodeCost PWDecodeCostOf(VipsImage *image, const std::string &loader, int fd) {
    uint64_t pixels = uint64_t(vips_image_get_width(image)) * vips_image_get_height(image);
    auto has = [&](const char *prefix) { return loader.rfind(prefix, 0) == 0; };
    if (has("jpegload")) {
        PWJPEGScans scans;
        // A header libvips read and libjpeg does not: decoding fails anyway.
        if (!PWJPEGScanInfo(fd, &scans)) return {0, "a JPEG"};
        return {scans.coefficientBytes,
                scans.progressive ? "a progressive JPEG" : "a JPEG in several scans"};
    }
    if (has("pngload")) {
        // Adam7 spreads every row over seven passes: the PNG readers keep
        // the whole picture until the last one.
        int interlaced = 0;
        if (vips_image_get_typeof(image, "interlaced"))
            vips_image_get_int(image, "interlaced", &interlaced);
        if (!interlaced) return {0, "a PNG"};
        return {pixels * VIPS_IMAGE_SIZEOF_PEL(image), "an interlaced PNG"};
    }
    if (has("webpload")) {
        WebPKind kind = webpKind(fd);
        // Each frame is drawn on a canvas of the full size, from a frame
        // decoded as big as the canvas may be.
        if (kind.animated) return {pixels * 4 * 2, "an animated WebP"};
        // The lossless decoder keeps every pixel (its back references reach
        // anywhere above); the lossy one streams but for its alpha plane.
        if (kind.lossless) return {pixels * 4, "a lossless WebP"};
        return {kind.alpha ? pixels : 0, "a WebP"};
    }
    // The GIF decoder draws each frame on a canvas of the picture's size
    // (the size libvips reports: libnsgif's, which is no larger than the
    // frames need even when the file claims a larger screen).
    if (has("gifload")) return {pixels * 4, "a GIF"};
    // libheif decodes the whole picture: its planes (up to 3 bytes a pixel
    // at 4:4:4), then the interleaved RGBA libvips reads; twice as much
    // above 8 bits.
    if (has("heifload")) {
        int depth = 8;
        if (vips_image_get_typeof(image, "heif-bitdepth"))
            vips_image_get_int(image, "heif-bitdepth", &depth);
        return {pixels * 7 * (depth > 8 ? 2 : 1), "a HEIF picture"};
    }
    if (has("tiffload")) return tiffCost(fd, pixels * VIPS_IMAGE_SIZEOF_PEL(image));
    // No other loader is allowed; were one added, the whole picture.
    return {pixels * VIPS_IMAGE_SIZEOF_PEL(image), "a picture"};
}
