// Buffers are handed out round-robin, starting after the one drawn last, so
// with the compositor releasing promptly the frames alternate between them.
// Each size gets a fresh memory file: the compositor maps the file when the
// wl_shm_pool is made and keeps its mapping for as long as a buffer of the
// pool lives, so our own mapping can go as soon as we stop drawing there,
// even while the compositor still reads an old buffer. The file descriptor
// is closed once the pool is sent; the sealed size keeps a compositor safe
// from a client that would shrink the file under it.

#include "PWWaylandShmPool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

struct PWWaylandShmPool::Buffer {
    PWWaylandShmPool *pool = nullptr;  // not owned: the pool owns the buffer
    wl_buffer *buffer = nullptr;
    uint8_t *pixels = nullptr;  // in the pool's present mapping; nullptr once retired
    ptrdiff_t stride = 0;
    bool busy = false;  // attached and not yet released
    bool retired = false;

    ~Buffer() {
        if (buffer) wl_buffer_destroy(buffer);
    }
};

// The compositor's events for the buffers; data is the Buffer.
struct PWWaylandShmPool::Events {
    static void release(void *data, wl_buffer *) {
        auto *b = static_cast<PWWaylandShmPool::Buffer *>(data);
        b->busy = false;
        // An old size's buffer: nothing will draw in it again.
        if (b->retired) b->pool->forget(b);
    }

    static constexpr wl_buffer_listener kBufferListener = {.release = release};
};

namespace {

// A memory file of bytes, sealed against changes of size where the kernel
// offers seals; -1 when none can be had.
int memoryFile(size_t bytes) {
    int fd = memfd_create("perlwing-photos", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) fd = memfd_create("perlwing-photos", MFD_CLOEXEC);
    if (fd < 0) return -1;
    int err;
    do err = ftruncate(fd, off_t(bytes));
    while (err < 0 && errno == EINTR);
    if (err < 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    return fd;
}

}  // namespace

PWWaylandShmPool::PWWaylandShmPool(wl_shm *shm, int count) : shm_(shm), count_(count) {}

PWWaylandShmPool::~PWWaylandShmPool() {
    buffers_.clear();
    retired_.clear();
    if (memory_) munmap(memory_, bytes_);
}

void PWWaylandShmPool::retireAll() {
    for (auto &b : buffers_) {
        if (!b->busy) continue;
        b->retired = true;
        b->pixels = nullptr;
        retired_.push_back(std::move(b));
    }
    buffers_.clear();  // the free ones are destroyed now
    drawing_ = nullptr;
    if (memory_) munmap(memory_, bytes_);
    memory_ = nullptr;
    bytes_ = 0;
    width_ = height_ = 0;
}

bool PWWaylandShmPool::allocate(int width, int height) {
    retireAll();
    // A stride of a multiple of 16 bytes, as a PWPixelFrame's has to be
    // (PWPixelSurface.h) for the renderer's aligned vector stores.
    const ptrdiff_t stride = ptrdiff_t((width + 3) & ~3) * 4;
    const size_t one = size_t(stride) * size_t(height);
    const size_t bytes = one * size_t(count_);
    if (bytes > size_t(INT32_MAX)) return false;  // wl_shm's sizes are 32-bit
    int fd = memoryFile(bytes);
    if (fd < 0) return false;
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool *pool = wl_shm_create_pool(shm_, fd, int32_t(bytes));
    close(fd);
    for (int i = 0; i < count_; i++) {
        auto b = std::make_unique<Buffer>();
        b->pool = this;
        b->buffer = wl_shm_pool_create_buffer(pool, int32_t(one * size_t(i)), width, height,
                                              int32_t(stride), WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b->buffer, &Events::kBufferListener, b.get());
        b->pixels = static_cast<uint8_t *>(memory) + one * size_t(i);
        b->stride = stride;
        buffers_.push_back(std::move(b));
    }
    // The buffers keep the compositor's side of the pool alive.
    wl_shm_pool_destroy(pool);
    memory_ = memory;
    bytes_ = bytes;
    width_ = width;
    height_ = height;
    next_ = 0;
    return true;
}

PWPixelFrame PWWaylandShmPool::acquire(int width, int height) {
    drawing_ = nullptr;
    if (width <= 0 || height <= 0) return {};
    if ((width != width_ || height != height_) && !allocate(width, height)) return {};
    for (int i = 0; i < count_; i++) {
        Buffer *b = buffers_[size_t((next_ + i) % count_)].get();
        if (b->busy) continue;
        drawing_ = b;
        next_ = (next_ + i + 1) % count_;
        return PWPixelFrame{b->pixels, width_, height_, b->stride};
    }
    return {};
}

wl_buffer *PWWaylandShmPool::take() {
    Buffer *b = drawing_;
    drawing_ = nullptr;
    if (!b) return nullptr;
    b->busy = true;
    return b->buffer;
}

void PWWaylandShmPool::forget(Buffer *retired) {
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                  [retired](const auto &r) { return r.get() == retired; }),
                   retired_.end());
}

int PWWaylandShmPool::busyCount() const {
    return int(
        std::count_if(buffers_.begin(), buffers_.end(), [](const auto &b) { return b->busy; }));
}

int PWWaylandShmPool::retiredCount() const { return int(retired_.size()); }
