#include "PWHostSupport.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "PWClock.h"
#include "PWStopSignals.h"

int PWFailure(const std::string &line) {
    fprintf(stderr, "perlwing-photos: %s\n", line.c_str());
    return 1;
}

bool PWWaitUntil(double deadline, int fd) {
    timespec timeout{};
    timespec *limit = nullptr;
    if (deadline >= 0) {
        double left = std::max(0.0, deadline - clock_s());
        timeout = {time_t(left), long((left - double(time_t(left))) * 1e9)};
        limit = &timeout;
    }
    pollfd fds[2] = {{PWStopSignalFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    if (ppoll(fds, 2, limit, nullptr) > 0) return fds[0].revents != 0;
    // Interrupted, most likely by the very signal: its byte is in the pipe
    // by now, so the stop comes before anything more is drawn.
    if (errno != EINTR) return false;
    pollfd signalled{PWStopSignalFd(), POLLIN, 0};
    return poll(&signalled, 1, 0) > 0;
}

void PWExitNow(int status) {
    fflush(nullptr);
    _exit(status);
}
