#pragma once
// The image decoder: reads a JPEG, PNG, WebP, GIF, TIFF or HEIF file into
// 32-bit pixels of exactly the size asked for. Other formats libvips knows
// (text matrices, SVG, PDF...) are refused by name: a photo feed never needs
// them, and each is a parser more that any download could reach.
//
// Opening a file reads its header only: the stored pixel size and the EXIF
// orientation. Decoding then produces the picture turned upright by that
// orientation and scaled to exactly the requested size (stretched if the
// aspect ratio differs a little), as rows of blue, green, red and 255.
//
// JPEG files whose colours are YCbCr, RGB or grey take the fast path: the
// JPEG decoder's own DCT scaling (libjpeg-turbo) decodes at 1/8, 1/4, 1/2 or
// full size, whichever leaves a little shrinking still to do, and a Lanczos-3
// filter takes it the rest of the way, row by row on a helper thread while
// the decoder goes on, so no full-size copy of the picture is ever held. Everything else goes through libvips's thumbnail
// (shrink-on-load where the format has it, EXIF auto-rotation), with an alpha
// channel drawn over black.
//
// Memory is bounded before any pixel is decoded: opening a file works out
// from its header what decoding it would need beyond the target itself, and
// refuses the file when that is more than kPWDecodeBudgetBytes. Most photos
// are decoded a strip of rows at a time and need little (a baseline JPEG or
// a plain PNG of any size); what needs the whole picture in memory at once
// is counted in full: a progressive JPEG's coefficients (2 bytes each, at
// full size whatever the scale), an interlaced PNG, the canvas of a GIF or
// of an animated WebP, a lossless WebP, a HEIF picture, a TIFF.
//
// A decoder belongs to one thread at a time; several decoders may run at once
// on different threads. libvips is started once per process on first use,
// with its operation cache off: the files it reads are replaced and deleted
// behind its back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The most memory one decode may need, beyond the pixels it writes into. The
// saver's peak resident size must stay under 600 MB with any photo; the
// whole saver peaks at about 170 MB showing a 24-megapixel photo on a
// 1920 x 1080 screen (bench_memory), so a decode may add 256 MB and leave
// room for a larger screen's slides. That still takes a progressive JPEG of 89 megapixels
// (4:2:0; 44 at 4:4:4), an interlaced 8-bit RGB PNG of 89 and an animated
// WebP canvas of 33, while the photos that stream (baseline JPEG, plain PNG)
// are shown at any size.
inline constexpr size_t kPWDecodeBudgetBytes = size_t(256) << 20;

// The stored properties of an image file, read without decoding it.
struct PWImageHeader {
    int width = 0;        // stored pixels per row; 0 when unknown
    int height = 0;       // stored rows; 0 when unknown
    int orientation = 1;  // EXIF orientation 1-8; 1 when absent or invalid
};

// Where decoded pixels go: rows of 4 bytes a pixel (blue, green, red, 255),
// the first row being the top of the upright picture. The bytes of a row past
// width x 4 are set to opaque black.
struct PWPixelTarget {
    uint8_t *pixels = nullptr;  // not owned; height x rowBytes bytes
    int width = 0;
    int height = 0;
    int rowBytes = 0;  // at least width x 4
};

// Which code decodes: the fastest one for the file, or libvips whatever the
// format (tests and benchmarks compare the two).
enum class PWDecodePath { kFastest, kLibvips };

class PWImageDecoder {
public:
    // Opens the file and reads its header. nullptr and *error when the file
    // cannot be opened, is not an image of a known format, is in a format
    // that is not shown ("the file is in the svg format, which is not
    // shown"), or would need more memory to decode than the budget ("the
    // image is too large to decode: 40000x40000 as a progressive JPEG needs
    // 4578 MB, more than the 256 MB allowed").
    static std::unique_ptr<PWImageDecoder> open(const std::string &path, std::string *error);
    // The same for an image held in memory (a download that could not be
    // stored); the bytes are copied.
    static std::unique_ptr<PWImageDecoder> openBytes(std::span<const uint8_t> bytes,
                                                     std::string *error);
    ~PWImageDecoder();
    PWImageDecoder(const PWImageDecoder &) = delete;
    PWImageDecoder &operator=(const PWImageDecoder &) = delete;

    const PWImageHeader &header() const { return header_; }

    // Decodes the picture upright and scaled to exactly target.width x
    // target.height into target. false and *error when the data is broken or
    // truncated or memory runs out; the target's contents are then undefined.
    // Call at most once.
    bool decode(const PWPixelTarget &target, std::string *error,
                PWDecodePath path = PWDecodePath::kFastest);

private:
    struct Impl;
    // Takes over fd, open for reading on the image, whatever happens.
    static std::unique_ptr<PWImageDecoder> fromDescriptor(int fd, std::string *error);
    explicit PWImageDecoder(std::unique_ptr<Impl> impl, const PWImageHeader &header);
    std::unique_ptr<Impl> impl_;
    PWImageHeader header_;
};
