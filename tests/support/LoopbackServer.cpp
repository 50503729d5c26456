/*
 * Accepts connections on a loopback port and runs the handler for each on its own thread, with
 * blocking socket helpers for handlers and tests. The accept thread, the workers and the
 * destructor share openFds_ under lock_, so that stopping can wake handlers blocked on a socket.
 * The destructor joins every worker, so a handler must return once its socket is shut down.
 */
#include "LoopbackServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackServer::LoopbackServer(Handler handler, int family) : handler_(std::move(handler)) {
    listenFd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed, so the port is 0 and bind picks a free one, which getsockname reads back below.
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (bind(listenFd_, reinterpret_cast<sockaddr *>(&ss), len) != 0 || listen(listenFd_, 64) != 0)
        return;  // port() stays 0; the test's connect then fails visibly
    getsockname(listenFd_, reinterpret_cast<sockaddr *>(&ss), &len);
    port_ = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port)
                               : ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    // Set before the shutdown, so the accept loop sees it when it wakes.
    stopping_ = true;
    if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Only shut down, not closed: the worker still uses the descriptor and closes it itself.
        // The lock is released before the joins because each worker needs it to finish.
        for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
    }
    // No new workers can appear once the accept thread has ended.
    for (auto &t : workers_) t.join();
    if (listenFd_ >= 0) close(listenFd_);
}

void LoopbackServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms limit makes the loop look at stopping_ even when nothing wakes it.
        if (poll(&p, 1, 100) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) break;
            continue;
        }
        accepted_++;
        // Held until the worker is stored, so even a handler that returns at once finds its
        // descriptor listed.
        std::lock_guard<std::mutex> guard(lock_);
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd] {
            handler_(fd);
            std::lock_guard<std::mutex> g(lock_);
            // Removed and closed under one lock, so the destructor cannot shut down a number
            // already reused.
            openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
            close(fd);
        });
    }
}

int LoopbackServer::connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string LoopbackServer::readHead(int fd) {
    std::string head;
    char c;
    // Reads single bytes so that a body or a following request stays in the socket for the next
    // call. The size test keeps size() - 4 from wrapping below zero.
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        ssize_t n = recv(fd, &c, 1, 0);
        if (n <= 0) return "";
        head.push_back(c);
    }
    return head;
}

std::string LoopbackServer::readBytes(int fd, size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, out.data() + got, n - got, 0);
        // On a close or an error, the bytes received so far are returned, fewer than n.
        if (r <= 0) break;
        got += size_t(r);
    }
    out.resize(got);
    return out;
}

bool LoopbackServer::sendAll(int fd, const std::string &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test program.
        ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A send may take only part: if 6 of 10 bytes go, the next round sends the other 4.
        off += size_t(n);
    }
    return true;
}
