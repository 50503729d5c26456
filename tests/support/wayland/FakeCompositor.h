#pragma once
// A Wayland compositor of the test's own, in process, for what the
// compositors Debian ships cannot show: a fractional scale. It offers one
// output, "FAKE-1" (1280 x 720 at integer scale 1), wl_compositor, wl_shm
// (libwayland's own), the layer shell, wp_viewporter and
// wp_fractional_scale_manager_v1, whose preferred scale (in 120ths) the test
// sets, and may change while a client runs.
//
// It shows nothing. Of each layer surface it keeps what the last commit with
// a buffer brought: the buffer's size, the buffer scale and the viewport's
// destination. It answers a layer surface's first commit with a configure of
// the output's size, sends frame callbacks at 60 Hz and releases each buffer
// as soon as it is committed, its size read.
//
// It serves on a thread of its own, from a private runtime folder; the
// destructor stops the thread and closes every client.

#include <memory>
#include <string>

class FakeCompositor {
public:
    static constexpr int kOutputWidth = 1280, kOutputHeight = 720;

    // scale120: the preferred scale sent to every fractional-scale object
    // (180 = 1.5). nullptr and *error when the socket cannot be made.
    static std::unique_ptr<FakeCompositor> start(int scale120, std::string *error);
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor &) = delete;
    FakeCompositor &operator=(const FakeCompositor &) = delete;

    // Sets XDG_RUNTIME_DIR and WAYLAND_DISPLAY for this process and its
    // children, and unsets DISPLAY.
    void becomeTheDisplay() const;
    // A new preferred scale, sent to every fractional-scale object within a
    // frame's time.
    void setPreferredScale(int scale120);
    // Holds the frame callbacks back, as a compositor does for a surface
    // no one can see, or lets them go again.
    void setHidden(bool hidden);

    struct Committed {
        int bufferWidth = 0, bufferHeight = 0;        // 0 = no buffer yet
        int bufferScale = 1;                          // wl_surface.set_buffer_scale
        int viewportWidth = -1, viewportHeight = -1;  // -1 = no destination set
        int buffers = 0;                              // commits with a buffer so far
    };
    // What the newest layer surface's last commit with a buffer brought.
    Committed lastCommitted() const;

    struct Server;  // the compositor's state, on its thread

private:
    FakeCompositor() = default;
    std::unique_ptr<Server> server_;
};
