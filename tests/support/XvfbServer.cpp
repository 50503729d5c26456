/*
 * Starts an Xvfb server and learns from it which display it chose. The server writes the number
 * into a pipe, and start() reads until a newline, end of file or the deadline. Only then is the
 * XvfbServer object made and given the process; on earlier returns the local process pointer stops
 * the child.
 */
#include "XvfbServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStartMs = 15000;  // Xvfb with GLX starts in well under a second

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(std::string *error, const std::string &screen,
                                              const std::vector<std::string> &extra) {
    auto fail = [error](const std::string &why) {
        if (error) *error = "Xvfb: " + why;
        return nullptr;
    };
    int ready[2];
    // O_CLOEXEC keeps both original ends out of programs executed later; a stray write end would
    // hold the pipe open.
    if (pipe2(ready, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + strerror(errno));

    // The write end reaches the server as its descriptor 3.
    std::vector<std::string> arguments{"Xvfb",       "-displayfd", "3",         "-screen",
                                       "0",          screen,       "-nolisten", "tcp",
                                       "+extension", "GLX",        "-noreset"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto process = std::make_unique<ServerProcess>(arguments, "/dev/null", ready[1]);
    // Saved at once, because the close calls below may change errno.
    int forkError = errno;
    // With the parent's write end closed, read returns 0 if the server exits, instead of waiting
    // out the deadline.
    close(ready[1]);
    if (process->pid() < 0) {
        close(ready[0]);
        return fail(std::string("fork: ") + strerror(forkError));
    }

    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    bool done = false;
    while (!done) {
        // Recomputed each round, so interruptions and partial reads do not extend the total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{ready[0], POLLIN, 0};
        int n = poll(&p, 1, int(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buf[32];
        ssize_t got = read(ready[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the server ended without naming a display
        number.append(buf, size_t(got));
        // A read may deliver only part of the number: "1" and then "02\n" add up to "102\n".
        done = number.find('\n') != std::string::npos;
    }
    close(ready[0]);
    if (!done) {
        return fail(number.empty() ? "did not start (is the xvfb package installed?)"
                                   : "did not finish naming its display");
    }
    // Drops the newline and anything after it, so "102\n" gives display ":102".
    number.resize(number.find('\n'));
    std::unique_ptr<XvfbServer> server(new XvfbServer);
    server->process_ = std::move(process);
    server->display_ = ":" + number;
    return server;
}

XvfbServer::~XvfbServer() = default;
