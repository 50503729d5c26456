#include "XvfbServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStartMs = 15000;  // Xvfb with GLX starts in well under a second

void stopChild(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; i++) {  // up to 2 s for a clean exit
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(std::string *error, const std::string &screen) {
    auto fail = [error](const std::string &why) {
        if (error) *error = "Xvfb: " + why;
        return nullptr;
    };
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + strerror(errno));

    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls are allowed in a threaded program. The write end
    // is passed as fd 3 (dup2 clears close-on-exec on the copy).
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                     "-nolisten", "tcp", "+extension",
                                     "GLX", "-noreset"};
    std::vector<char *> args;
    for (auto &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(ready[1], 3);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(null);
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        return fail(std::string("fork: ") + strerror(errno));
    }

    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    bool done = false;
    while (!done) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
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
        done = number.find('\n') != std::string::npos;
    }
    close(ready[0]);
    if (!done) {
        stopChild(pid);
        return fail(number.empty() ? "did not start (is the xvfb package installed?)"
                                   : "did not finish naming its display");
    }
    number.resize(number.find('\n'));
    std::unique_ptr<XvfbServer> server(new XvfbServer);
    server->pid_ = pid;
    server->display_ = ":" + number;
    return server;
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) stopChild(pid_);
}
