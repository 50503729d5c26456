#pragma once
// A Wayland compositor without a screen, for the tests of the Wayland host:
// sway (wlroots: layer shell, several outputs, outputs made at run time) or
// weston (no layer shell: the host's fallback), both drawing with pixman.
//
// Each runs in a private runtime folder (XDG_RUNTIME_DIR) of its own, so
// tests side by side never share a compositor. Compositors refuse to run as
// root: started by root, they run as "nobody", owner of the runtime folder;
// root's clients still connect. start() returns once the compositor takes
// clients (and, for sway, answers on its IPC socket with every output); the
// destructor stops it (SIGTERM, then SIGKILL) and removes the folder.

#include <memory>
#include <sys/types.h>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "TempDir.h"

class HeadlessCompositor {
public:
    enum class Kind { kSway, kWeston };

    // outputs: how many headless outputs sway starts with (weston: one).
    // swayConfig: lines added to sway's configuration, such as
    // "output HEADLESS-1 scale 2". nullptr and *error when it did not come
    // up within 20 s.
    static std::unique_ptr<HeadlessCompositor> start(Kind kind, int outputs, std::string *error,
                                                     const std::string &swayConfig = "");
    // sway inside host (a sway), on wlroots' Wayland backend: its outputs,
    // WL-1, WL-2 and so on, are windows of the host, titled "wlroots - WL-1"
    // and so on, and closing one unplugs that output, which headless outputs
    // cannot do.
    static std::unique_ptr<HeadlessCompositor> startInside(const HeadlessCompositor &host,
                                                           int outputs, std::string *error);
    ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor &) = delete;
    HeadlessCompositor &operator=(const HeadlessCompositor &) = delete;

    const std::string &runtimeDir() const { return runtime_; }
    const std::string &socket() const { return socket_; }  // WAYLAND_DISPLAY
    pid_t pid() const { return process_->pid(); }
    // Sets XDG_RUNTIME_DIR and WAYLAND_DISPLAY for this process and its
    // children, and unsets DISPLAY: a client sees only this compositor.
    void becomeTheDisplay() const;

    // sway only: runs swaymsg with args; its status, output in *out.
    int swaymsg(const std::vector<std::string> &args, std::string *out = nullptr) const;
    // sway only: the names of the outputs, as swaymsg lists them.
    std::vector<std::string> outputNames() const;
    // A PNG of one output into file (weston: of its only output); false
    // when it failed.
    bool screenshot(const std::string &output, const std::string &file) const;
    // Ends the compositor now, as a crash would.
    void kill();

private:
    HeadlessCompositor() = default;
    // Starts kind with the variables of its backend (sway) and waits for it.
    static std::unique_ptr<HeadlessCompositor> launch(Kind kind, int outputs,
                                                      const std::vector<std::string> &backend,
                                                      std::string *error,
                                                      const std::string &swayConfig);

    TempDir dir_;          // the runtime folder's parent: config, log
    std::string runtime_;  // dir_/runtime
    std::string socket_;
    std::string ipc_;  // sway's IPC socket
    std::unique_ptr<ServerProcess> process_;
};
