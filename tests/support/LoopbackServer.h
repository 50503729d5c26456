#pragma once
// A scriptable TCP server on a loopback port, for tests that need a peer
// that answers with exact bytes (or misbehaves on purpose).
//
// It binds 127.0.0.1 (or ::1) on a free port and accepts on its own thread;
// each accepted connection runs the handler on a thread of its own, and the
// server closes the socket when the handler returns. The destructor stops
// accepting, shuts down every open connection (so handlers blocked in recv
// return) and joins all threads.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;

    // family: AF_INET (127.0.0.1) or AF_INET6 (::1).
    explicit LoopbackServer(Handler handler, int family = 2 /* AF_INET */);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return port_; }
    // Connections accepted so far.
    int connections() const { return accepted_.load(); }

    // Connects to 127.0.0.1:port. The socket, or -1 when nothing accepts.
    static int connectTo(int port);
    // Reads one request head, up to and including the blank line. Returns ""
    // when the peer closes first.
    static std::string readHead(int fd);
    // Reads exactly n bytes (less if the peer closes first).
    static std::string readBytes(int fd, size_t n);
    // Writes all bytes; false when the peer is gone.
    static bool sendAll(int fd, const std::string &bytes);

private:
    void acceptLoop();

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;

    std::mutex lock_;  // guards the two vectors below
    std::vector<std::thread> workers_;
    std::vector<int> openFds_;
};
