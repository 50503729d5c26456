#include "PWImageDecoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PWDecodeCost.h"
#include "PWJPEGScaled.h"
#include "PWVips.h"

struct PWImageDecoder::Impl {
    int fd = -1;
    PWVipsRef<VipsSource> source;
    PWVipsRef<VipsImage> image;  // header only until decoded
    bool jpeg = false;

    ~Impl() {
        image.reset();
        source.reset();
        if (fd >= 0) close(fd);
    }
};

namespace {

struct Sink {
    const PWPixelTarget *target;
};

// vips_sink_disc hands the rows over in order, one band of rows at a time.
int writeRows(VipsRegion *region, VipsRect *area, void *context) {
    const PWPixelTarget &t = *static_cast<Sink *>(context)->target;
    for (int y = area->top; y < area->top + area->height; y++) {
        const uint8_t *in =
            reinterpret_cast<const uint8_t *>(VIPS_REGION_ADDR(region, area->left, y));
        uint8_t *out = t.pixels + size_t(y) * t.rowBytes + size_t(area->left) * 4;
        for (int x = 0; x < area->width; x++, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    }
    return 0;
}

// The thumbnail as 8-bit sRGB with three bands: alpha drawn over black, grey
// and 16-bit pictures and other colour spaces converted.
bool toRGB8(PWVipsRef<VipsImage> &image) {
    if (vips_image_hasalpha(image.get())) {
        PWVipsRef<VipsImage> flat;
        VipsArrayDouble *black = vips_array_double_newv(1, 0.0);
        int failed = vips_flatten(image.get(), flat.put(), "background", black, nullptr);
        vips_area_unref(VIPS_AREA(black));
        if (failed) return false;
        image = std::move(flat);
    }
    if (image->Type != VIPS_INTERPRETATION_sRGB || image->Bands != 3) {
        PWVipsRef<VipsImage> rgb;
        if (vips_colourspace(image.get(), rgb.put(), VIPS_INTERPRETATION_sRGB, nullptr))
            return false;
        image = std::move(rgb);
    }
    if (image->BandFmt != VIPS_FORMAT_UCHAR) {
        PWVipsRef<VipsImage> bytes;
        if (vips_cast_uchar(image.get(), bytes.put(), nullptr)) return false;
        image = std::move(bytes);
    }
    return image->Bands == 3;
}

}  // namespace

PWImageDecoder::PWImageDecoder(std::unique_ptr<Impl> impl, const PWImageHeader &header)
    : impl_(std::move(impl)), header_(header) {}

PWImageDecoder::~PWImageDecoder() = default;

std::unique_ptr<PWImageDecoder> PWImageDecoder::open(const std::string &path, std::string *error) {
    // One descriptor for the header and the pixels: a cached file replaced
    // in between is still read as one file. O_NONBLOCK: a named pipe at the
    // path would otherwise hold the open until some writer came along; it is
    // then refused as not a file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::string("cannot open the file: ") + strerror(errno);
        return nullptr;
    }
    return fromDescriptor(fd, error);
}

std::unique_ptr<PWImageDecoder> PWImageDecoder::openBytes(std::span<const uint8_t> bytes,
                                                          std::string *error) {
    // The bytes become an anonymous file in memory, so that both decoders
    // read them exactly as they read a file on disk.
    int fd = memfd_create("perlwing-photo", MFD_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::string("cannot hold the image in memory: ") + strerror(errno);
        return nullptr;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = std::string("cannot hold the image in memory: ") + strerror(errno);
            close(fd);
            return nullptr;
        }
        done += size_t(n);
    }
    // libvips reads a descriptor from where it stands.
    if (lseek(fd, 0, SEEK_SET) != 0) {
        if (error) *error = std::string("cannot hold the image in memory: ") + strerror(errno);
        close(fd);
        return nullptr;
    }
    return fromDescriptor(fd, error);
}

std::unique_ptr<PWImageDecoder> PWImageDecoder::fromDescriptor(int fd, std::string *error) {
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;  // closed with impl from here on
    if (!PWVipsStart(error)) return nullptr;
    // libvips maps the file; an empty one (or a pipe) trips an assertion
    // inside it instead of failing.
    struct stat st;
    if (fstat(impl->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        if (error) *error = "the file is not an image of a known format";
        return nullptr;
    }
    impl->source = PWVipsRef<VipsSource>(vips_source_new_from_descriptor(impl->fd));
    // Which format the content is, so that a refused one is named as such
    // rather than as no image at all.
    if (impl->source) {
        const char *loader = vips_foreign_find_load_source(impl->source.get());
        std::string format;
        if (loader && !PWVipsLoaderAllowed(loader, &format)) {
            vips_error_clear();
            if (error) *error = "the file is in the " + format + " format, which is not shown";
            return nullptr;
        }
    }
    if (impl->source)
        impl->image = PWVipsRef<VipsImage>(vips_image_new_from_source(
            impl->source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!impl->image) {
        vips_error_clear();
        if (error) *error = "the file is not an image of a known format";
        return nullptr;
    }
    PWImageHeader header;
    header.width = vips_image_get_width(impl->image.get());
    header.height = vips_image_get_height(impl->image.get());
    header.orientation = vips_image_get_orientation(impl->image.get());
    const char *loader = nullptr;
    if (vips_image_get_typeof(impl->image.get(), VIPS_META_LOADER) &&
        vips_image_get_string(impl->image.get(), VIPS_META_LOADER, &loader) == 0 && loader)
        impl->jpeg = strncmp(loader, "jpegload", 8) == 0;
    PWDecodeCost cost = PWDecodeCostOf(impl->image.get(), loader ? loader : "", impl->fd);
    if (cost.bytes > kPWDecodeBudgetBytes) {
        if (error)
            *error = "the image is too large to decode: " + std::to_string(header.width) + "x" +
                     std::to_string(header.height) + " as " + cost.kind + " needs " +
                     std::to_string((cost.bytes + (1 << 20) - 1) >> 20) + " MB, more than the " +
                     std::to_string(kPWDecodeBudgetBytes >> 20) + " MB allowed";
        return nullptr;
    }
    return std::unique_ptr<PWImageDecoder>(new PWImageDecoder(std::move(impl), header));
}

bool PWImageDecoder::decode(const PWPixelTarget &target, std::string *error, PWDecodePath path) {
    if (impl_->jpeg && path == PWDecodePath::kFastest) {
        switch (PWJPEGDecodeScaled(impl_->fd, header_.orientation, target, error)) {
            case PWJPEGResult::kDone:
                return true;
            case PWJPEGResult::kFailed:
                return false;
            case PWJPEGResult::kNotHandled:
                break;
        }
    }
    // libvips reads the source again from its start: drop the header image
    // and rewind.
    impl_->image.reset();
    if (vips_source_rewind(impl_->source.get())) {
        vips_error_clear();
        if (error) *error = "cannot read the file again";
        return false;
    }
    PWVipsRef<VipsImage> image;
    if (vips_thumbnail_source(impl_->source.get(), image.put(), target.width, "height",
                              target.height, "size", VIPS_SIZE_FORCE,
                              // (The thumbnail's own fail_on does not reach
                              // the PNG loader in libvips 8.14.)
                              // A JPEG's data that ends before its picture
                              // is only a warning to libvips.
                              "option_string",
                              impl_->jpeg ? "fail_on=warning" : "fail_on=truncated", nullptr) ||
        !toRGB8(image)) {
        vips_error_clear();
        if (error) *error = "cannot decode the image data";
        return false;
    }
    if (image->Xsize != target.width || image->Ysize != target.height) {
        if (error) *error = "the decoder made a picture of the wrong size";
        return false;
    }
    for (int y = 0; y < target.height; y++) {
        uint8_t *pad = target.pixels + size_t(y) * target.rowBytes;
        for (int i = target.width * 4; i < target.rowBytes; i++) pad[i] = (i & 3) == 3 ? 255 : 0;
    }
    Sink sink{&target};
    if (vips_sink_disc(image.get(), writeRows, &sink)) {
        vips_error_clear();
        if (error) *error = "cannot decode the image data";
        return false;
    }
    return true;
}
