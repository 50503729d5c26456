// Putting the CPU renderer's frames into an X window.
//
// With MIT-SHM, the X server reads a frame straight out of a segment it
// shares with us, after XShmPutImage has returned: the memory must not be
// drawn into again until the server says it is done, which it does with a
// ShmCompletion event when the put asks for one. So there are two segments.
// A frame is drawn into the one presented longest ago; a segment whose put
// has not yet been answered is busy. beginFrame takes the completions that
// have already arrived, without waiting, and when both segments are still
// busy it hands out an empty frame: the view skips a frame rather than the
// frame loop stalling on the server. A completion can be lost (the window
// was destroyed and the put failed), so after a few such empty frames in a
// row the surface makes one round trip and, as cairo does, takes a segment
// whose put the server has processed as read: servers read a put's pixels
// while they process its request.
//
// Without MIT-SHM (ssh -X, a server started with "-extension MIT-SHM", or
// one whose attach fails because it cannot reach our segment), XPutImage
// copies the frame into the connection's buffer before it returns, so one
// buffer of ordinary memory is enough and is never busy.
//
// The segments are removed (IPC_RMID) as soon as the server has attached
// them, so they vanish with the last process that maps them, even if we
// crash. A resize frees both segments at once, busy or not: our detach is
// queued after the put, and the server finishes that put first.

#include "PWX11PixelSurface.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// After this many empty frames in a row, one round trip settles which
// segments the server has finished with.
constexpr int kEmptyFramesBeforeSync = 4;

// The X error of an attach, caught instead of Xlib's handler: over the
// network the server cannot attach our segment, which only means no MIT-SHM.
std::atomic<int> g_attachError{0};

int recordAttachError(Display *, XErrorEvent *event) {
    g_attachError = event->error_code;
    return 0;
}

// Rows start 16 bytes apart at least: the pixel count of a row, rounded up
// to a multiple of four.
int paddedWidth(int width) { return (width + 3) & ~3; }

}  // namespace

struct PWX11PixelSurface::Buffer {
    Display *display = nullptr;
    XImage *image = nullptr;  // nullptr until allocated
    XShmSegmentInfo segment{};
    bool shared = false;        // segment is attached
    int width = 0, height = 0;  // what was allocated, pixels
    bool busy = false;          // the server may still read the segment
    unsigned long serial = 0;   // the request number of its last put

    ~Buffer() { release(); }

    void release() {
        if (!image) return;
        if (shared) {
            XShmDetach(display, &segment);
            XDestroyImage(image);  // frees the structure only: the memory is the segment's
            shmdt(segment.shmaddr);
        } else {
            free(image->data);
            image->data = nullptr;
            XDestroyImage(image);
        }
        image = nullptr;
        shared = busy = false;
        segment = XShmSegmentInfo{};
    }

    PWPixelFrame frame() const {
        PWPixelFrame f;
        f.pixels = reinterpret_cast<uint8_t *>(image->data);
        f.width = width;
        f.height = height;
        f.stride = image->bytes_per_line;
        return f;
    }
};

bool PWX11PixelSurface::usable(Display *display, Visual *visual, int depth) {
    if (!visual || visual->c_class != TrueColor) return false;
    if (depth != 24 && depth != 32) return false;
    if (visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
        return false;
    // The pixels are whole 32-bit words in the server's image format.
    int count = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(display, &count);
    bool words = false;
    for (int i = 0; i < count; i++)
        if (formats[i].depth == depth) words = formats[i].bits_per_pixel == 32;
    if (formats) XFree(formats);
    return words;
}

PWX11PixelSurface::PWX11PixelSurface() = default;

std::unique_ptr<PWX11PixelSurface> PWX11PixelSurface::create(Display *display, Window window,
                                                             std::string *error) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        if (error) *error = "cannot read the window's attributes";
        return nullptr;
    }
    if (!usable(display, attributes.visual, attributes.depth)) {
        if (error) *error = "the window's visual is not 24- or 32-bit true colour";
        return nullptr;
    }
    std::unique_ptr<PWX11PixelSurface> surface(new PWX11PixelSurface);
    surface->display_ = display;
    surface->window_ = window;
    surface->visual_ = attributes.visual;
    surface->depth_ = attributes.depth;
    surface->width_ = attributes.width;
    surface->height_ = attributes.height;
    surface->gc_ = XCreateGC(display, window, 0, nullptr);
    // The segment's bytes go to the server as they are, so its pixel words
    // must be little-endian as ours are; XPutImage converts.
    surface->sharedMemory_ = XShmQueryExtension(display) && ImageByteOrder(display) == LSBFirst;
    if (surface->sharedMemory_)
        surface->completionType_ = XShmGetEventBase(display) + ShmCompletion;
    for (auto &buffer : surface->buffers_) {
        buffer = std::make_unique<Buffer>();
        buffer->display = display;
    }
    return surface;
}

PWX11PixelSurface::~PWX11PixelSurface() {
    for (auto &buffer : buffers_) buffer.reset();
    if (gc_) XFreeGC(display_, gc_);
    XFlush(display_);
}

bool PWX11PixelSurface::allocate(Buffer &buffer) {
    buffer.release();
    const int w = paddedWidth(width_), h = height_;
    if (sharedMemory_) {
        XImage *image = XShmCreateImage(display_, visual_, unsigned(depth_), ZPixmap, nullptr,
                                        &buffer.segment, unsigned(w), unsigned(h));
        int id =
            image ? shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(h), IPC_CREAT | 0600)
                  : -1;
        void *memory = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void *>(-1);
        bool attached = false;
        if (memory != reinterpret_cast<void *>(-1)) {
            buffer.segment.shmid = id;
            buffer.segment.shmaddr = image->data = static_cast<char *>(memory);
            buffer.segment.readOnly = False;
            // Errors that belong to earlier requests go to the usual handler.
            XSync(display_, False);
            g_attachError = 0;
            XErrorHandler previous = XSetErrorHandler(recordAttachError);
            Status ok = XShmAttach(display_, &buffer.segment);
            XSync(display_, False);
            XSetErrorHandler(previous);
            attached = ok && g_attachError == 0;
        }
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        if (attached) {
            buffer.image = image;
            buffer.shared = true;
            buffer.width = width_;
            buffer.height = height_;
            return true;
        }
        // No shared memory after all: XPutImage from here on.
        if (memory != reinterpret_cast<void *>(-1)) shmdt(memory);
        if (image) XDestroyImage(image);
        buffer.segment = XShmSegmentInfo{};
        sharedMemory_ = false;
    }
    // A row of w pixels is a multiple of 16 bytes, and so is the alignment.
    const int stride = w * 4;
    void *memory = aligned_alloc(16, size_t(stride) * size_t(h));
    if (!memory) return false;
    XImage *image = XCreateImage(display_, visual_, unsigned(depth_), ZPixmap, 0,
                                 static_cast<char *>(memory), unsigned(w), unsigned(h), 32, stride);
    if (!image) {
        free(memory);
        return false;
    }
    image->byte_order = LSBFirst;  // our words; Xlib swaps them for a big-endian server
    buffer.image = image;
    buffer.width = width_;
    buffer.height = height_;
    return true;
}

bool PWX11PixelSurface::handleEvent(const XEvent &event) {
    if (event.type != completionType_) return false;
    const auto &done = reinterpret_cast<const XShmCompletionEvent &>(event);
    for (auto &buffer : buffers_)
        if (buffer->shared && buffer->segment.shmseg == done.shmseg) buffer->busy = false;
    return true;
}

PWX11PixelSurface::Buffer *PWX11PixelSurface::freeBuffer() {
    if (sharedMemory_) {
        XEvent event;
        while (XCheckTypedEvent(display_, completionType_, &event)) handleEvent(event);
    }
    // The buffer presented longest ago first; XPutImage needs only one.
    const int count = sharedMemory_ ? 2 : 1;
    auto idle = [&]() -> Buffer * {
        for (int i = 1; i <= count; i++) {
            Buffer *buffer = buffers_[(last_ + i) % count].get();
            if (!buffer->busy) return buffer;
        }
        return nullptr;
    };
    if (Buffer *buffer = idle()) return buffer;
    if (++emptyFrames_ < kEmptyFramesBeforeSync) return nullptr;
    XSync(display_, False);
    const unsigned long processed = LastKnownRequestProcessed(display_);
    for (auto &buffer : buffers_)
        if (buffer->busy && long(processed - buffer->serial) >= 0) buffer->busy = false;
    return idle();
}

PWPixelFrame PWX11PixelSurface::beginFrame() {
    drawing_ = nullptr;
    if (width_ <= 0 || height_ <= 0) return {};
    // A new size: every buffer is of the old one.
    for (auto &buffer : buffers_)
        if (buffer->image && (buffer->width != width_ || buffer->height != height_))
            buffer->release();
    Buffer *buffer = freeBuffer();
    if (!buffer) return {};
    emptyFrames_ = 0;
    if (!buffer->image && !allocate(*buffer)) return {};
    drawing_ = buffer;
    return buffer->frame();
}

void PWX11PixelSurface::present() {
    Buffer *buffer = drawing_;
    drawing_ = nullptr;
    if (!buffer) return;
    const XImage *image = buffer->image;
    if (depth_ == 32) {
        // An ARGB visual reads the fourth byte as alpha: make every pixel opaque.
        for (int y = 0; y < buffer->height; y++) {
            auto *row =
                reinterpret_cast<uint32_t *>(image->data + ptrdiff_t(y) * image->bytes_per_line);
            for (int x = 0; x < buffer->width; x++) row[x] |= 0xff000000u;
        }
    }
    const unsigned w = unsigned(buffer->width), h = unsigned(buffer->height);
    if (buffer->shared) {
        buffer->serial = NextRequest(display_);
        buffer->busy = true;
        XShmPutImage(display_, window_, gc_, buffer->image, 0, 0, 0, 0, w, h, True);
    } else {
        XPutImage(display_, window_, gc_, buffer->image, 0, 0, 0, 0, w, h);
    }
    last_ = buffer == buffers_[0].get() ? 0 : 1;
    XFlush(display_);
}

const char *PWX11PixelSurface::transportName() const {
    return sharedMemory_ ? "MIT-SHM" : "XPutImage";
}
