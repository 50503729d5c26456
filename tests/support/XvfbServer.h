#pragma once
// A virtual X server (Xvfb) for tests and benchmarks that need windows.
//
// start() runs Xvfb on a display number of its own choosing (-displayfd: the
// server picks a free one and writes it back once it accepts connections),
// so tests running side by side never share a display. The destructor stops
// the server by its process id (SIGTERM, then SIGKILL if it lingers) and
// reaps it; the server also gets SIGKILL when the thread that started it
// dies, so a crashed test leaves no server behind.

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "ServerProcess.h"

class XvfbServer {
public:
    // screen is Xvfb's "-screen 0" value, WIDTHxHEIGHTxDEPTH; extra are more
    // of Xvfb's arguments, after the usual ones, so they can take back what
    // those give ("-extension", "GLX": a server without OpenGL). nullptr with
    // the reason in *error when the server did not come up within 15 s.
    static std::unique_ptr<XvfbServer> start(std::string *error,
                                             const std::string &screen = "1280x1024x24",
                                             const std::vector<std::string> &extra = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // The DISPLAY value naming the server, ":N".
    const std::string &display() const { return display_; }
    pid_t pid() const { return process_->pid(); }

private:
    XvfbServer() = default;

    std::string display_;
    std::unique_ptr<ServerProcess> process_;
};
