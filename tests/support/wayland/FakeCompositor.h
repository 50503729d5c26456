#pragma once
// A Wayland compositor of the test's own, in process, for what the
// compositors Debian ships cannot show: a fractional scale, outputs of any
// size plugged in and out at will, layer surfaces closed under the client. It offers one output at the start,
// "FAKE-1" (1280 x 720 at integer scale 1), wl_compositor, wl_shm
// (libwayland's own), the layer shell, wp_viewporter and
// wp_fractional_scale_manager_v1, whose preferred scale (in 120ths) the test
// sets, and may change while a client runs.
//
// It shows nothing. Of each layer surface it keeps what the last commit with
// a buffer brought: the buffer's size, the buffer scale and the viewport's
// destination. It answers a layer surface's first commit with a configure of
// its output's size, sends frame callbacks at 60 Hz and releases each buffer
// as soon as it is committed, its size read, unless the test holds the
// releases back: then it keeps every buffer committed, counts those attached
// again before their release and those whose pixels changed while held, and
// releases them all at the first tick after the hold ends.
//
// It serves on a thread of its own, from a private runtime folder; the
// destructor stops the thread and closes every client.

#include <memory>
#include <string>
#include <sys/types.h>

class FakeCompositor {
public:
    static constexpr int kOutputWidth = 1280, kOutputHeight = 720;

    // scale120: the preferred scale sent to every fractional-scale object
    // (180 = 1.5); FAKE-1 is width x height. nullptr and *error when the
    // socket cannot be made.
    static std::unique_ptr<FakeCompositor> start(int scale120, std::string *error,
                                                 int width = kOutputWidth,
                                                 int height = kOutputHeight);
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor &) = delete;
    FakeCompositor &operator=(const FakeCompositor &) = delete;

    // Sets XDG_RUNTIME_DIR and WAYLAND_DISPLAY for this process and its
    // children, and unsets DISPLAY.
    void becomeTheDisplay() const;
    // The socket's path, for a client to connect to by hand.
    std::string socketPath() const;
    // A new preferred scale, sent to every fractional-scale object within a
    // frame's time.
    void setPreferredScale(int scale120);
    // Holds the frame callbacks back, as a compositor does for a surface
    // no one can see, or lets them go again.
    void setHidden(bool hidden);
    // Plugs in an output named name of width x height (logical units, at
    // integer scale 1), or unplugs the one named name, within a frame's time.
    void addOutput(const std::string &name, int width, int height);
    void removeOutput(const std::string &name);
    // Closes the layer surfaces on the output named name, as a compositor
    // does with those it will no longer show, within a frame's time; the
    // output stays.
    void closeSurfacesOn(const std::string &name);

    // Holds wl_buffer.release back (a compositor still reading every
    // buffer), or lets the held ones go within a frame's time.
    void setHoldReleases(bool hold);
    // Commits of a buffer still held from an earlier commit.
    int buffersReused() const;
    // Held buffers whose pixels changed between their commit and release.
    int heldBuffersWritten() const;

    struct Committed {
        int bufferWidth = 0, bufferHeight = 0;        // 0 = no buffer yet
        int bufferScale = 1;                          // wl_surface.set_buffer_scale
        int viewportWidth = -1, viewportHeight = -1;  // -1 = no destination set
        int buffers = 0;                              // commits with a buffer so far
    };
    // What the last commit with a buffer, of any layer surface, brought.
    Committed lastCommitted() const;
    // Frame callbacks due but held back (setHidden), at the last tick: the
    // surfaces whose last frame has come and that wait for the next call.
    int heldCallbacks() const;
    // Commits with a buffer so far, of every surface.
    int buffersCommitted() const;
    // Sends signal to pid from the compositor's thread as it takes the
    // buffers-th buffer (of every surface), so that what a client draws
    // after the signal can be counted to the frame.
    void signalAt(int buffers, pid_t pid, int signal);

    struct Server;  // the compositor's state, on its thread

private:
    FakeCompositor() = default;
    std::unique_ptr<Server> server_;
};
