/*
 * The handlers and the host's loop share one pipe, made before any handler that writes to it is
 * installed.
 */
#include "PWStopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    // write may change errno, which the interrupted code may be about to read.
    int saved = errno;
    char byte = 1;
    if (write(g_signalPipe[1], &byte, 1) < 0) {}  // a full pipe already says stop
    errno = saved;
}

}  // namespace

bool PWCatchStopSignals() {
    // A repeated call keeps the existing pipe.
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

int PWStopSignalFd() { return g_signalPipe[0]; }
