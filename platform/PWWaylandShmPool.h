#pragma once
// The wl_shm buffers a Wayland surface shows the CPU renderer's frames in:
// two (or three) XRGB8888 buffers of one size, cut from one shared memory
// file (memfd, sealed against shrinking where the kernel can), as
// PWX11PixelSurface's two segments are for X.
//
// The compositor reads a buffer for as long as it likes after the commit
// that attached it, and says when it is done with wl_buffer.release: until
// then the buffer is busy, and acquire never hands it out, so a frame is
// never drawn into memory the compositor may be reading. When every buffer
// is busy acquire gives an empty frame at once rather than waiting: the view
// skips a frame. A new size makes new buffers; the old ones are destroyed
// at once where free, else when their release comes.
//
// The pool does not own the wl_shm. Releases arrive with the connection's
// events (the default queue), on the thread that dispatches them, which is
// the thread that draws: every call is made there.

#include <memory>
#include <vector>

#include "PWPixelSurface.h"

struct wl_shm;
struct wl_buffer;

class PWWaylandShmPool {
public:
    explicit PWWaylandShmPool(wl_shm *shm, int count = 2);
    ~PWWaylandShmPool();
    PWWaylandShmPool(const PWWaylandShmPool &) = delete;
    PWWaylandShmPool &operator=(const PWWaylandShmPool &) = delete;

    // The memory of a free buffer of width x height pixels, for the next
    // frame; empty when the compositor holds every buffer, or when the size
    // is empty or no memory can be had.
    PWPixelFrame acquire(int width, int height);
    // The buffer the last acquire handed out, busy from now on until its
    // release: the caller attaches it and commits. nullptr when acquire
    // handed out nothing since the last take.
    wl_buffer *take();

    // Buffers of the present size that the compositor still holds.
    int busyCount() const;
    // Buffers of an earlier size still waiting for their release.
    int retiredCount() const;

    struct Buffer;

private:
    struct Events;  // the compositor's events for the buffers, and their listener
    // A buffer of an earlier size came back: it goes.
    void forget(Buffer *retired);
    bool allocate(int width, int height);
    void retireAll();

    wl_shm *shm_ = nullptr;  // not owned
    int count_ = 2;
    int width_ = 0, height_ = 0;  // of the present buffers, pixels
    void *memory_ = nullptr;      // the present buffers' mapping
    size_t bytes_ = 0;            // its length
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::vector<std::unique_ptr<Buffer>> retired_;  // busy buffers of an earlier size
    Buffer *drawing_ = nullptr;                     // handed out by acquire, not yet taken
    int next_ = 0;                                  // the buffer to try first
};
