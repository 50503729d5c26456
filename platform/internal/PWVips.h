#pragma once
// libvips for the platform layer's image code: started once per process,
// and a small owner for its reference-counted objects. Only platform/ sources
// include this header.

#include <string>
#include <utility>

#include <vips/vips.h>

// Starts libvips on first call (any thread; later calls wait for the first),
// with its operation cache off: the cache would keep answering for files the
// loader has since replaced or deleted; and with every image loader blocked
// but those of JPEG, PNG, WebP, GIF, TIFF and HEIF. false and *error when it cannot start.
bool PWVipsStart(std::string *error);

// Whether the libvips loader of that type name (as the loader finders give
// it, "VipsForeignLoadJpegSource") reads one of the photo formats allowed:
// JPEG, PNG, WebP, GIF, TIFF or HEIF. The others are blocked for the process
// by PWVipsStart; when false, *format (if given) names the refused format
// as libvips does ("matrix", "svg", "pdf").
bool PWVipsLoaderAllowed(const char *typeName, std::string *format);

// Owns one reference to a GObject (an image, a source, a region).
template <typename T>
class PWVipsRef {
public:
    PWVipsRef() = default;
    explicit PWVipsRef(T *object) : object_(object) {}
    ~PWVipsRef() { reset(); }
    PWVipsRef(PWVipsRef &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    PWVipsRef &operator=(PWVipsRef &&other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    PWVipsRef(const PWVipsRef &) = delete;
    PWVipsRef &operator=(const PWVipsRef &) = delete;

    T *get() const { return object_; }
    T *operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For vips calls that hand back a new reference: PWVipsRef<VipsImage> out; vips_x(in, out.put(), ...).
    T **put() {
        reset();
        return &object_;
    }
    void reset() {
        if (object_) g_object_unref(object_);
        object_ = nullptr;
    }

private:
    T *object_ = nullptr;
};
