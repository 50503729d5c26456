#pragma once
// A loopback HTTP peer that answers with exact bytes, for tests of framing,
// keep-alive and redirects.
//
// The server holds a script: one step per request, taken in the order the
// requests arrive, whatever connection they come on. For each request it
// reads the head (and a body announced by Content-Length), records both,
// sends the step's bytes, and then keeps the connection for the next request,
// closes it, or holds it open without reading until the client closes. With
// the script used up, a new request gets the connection closed unanswered.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackServer.h"

struct HttpScriptStep {
    // After the answer: keep the connection for the next request, close it,
    // or hold it without reading until the client closes. trickle sends the
    // answer's head at once and the rest a byte every kTrickleMs, then
    // closes (sooner when the client does). late sends the answer only
    // kLateMs after the request, then keeps the connection.
    enum class After { keep, close, hold, trickle, late };
    static constexpr int kTrickleMs = 10;
    static constexpr int kLateMs = 300;
    std::string answer;  // bytes sent after the request
    After after = After::keep;
};

class HttpScriptServer {
public:
    explicit HttpScriptServer(std::vector<HttpScriptStep> steps, int family = 2 /* AF_INET */);
    ~HttpScriptServer();

    int port() const { return server_->port(); }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string &path = "/") const;
    int connections() const { return server_->connections(); }
    // The requests received so far (head and body), in arrival order.
    std::vector<std::string> requests() const;
    // Waits until the client has closed n connections (the server saw the
    // end of data while waiting for a request, or while holding); false
    // after timeoutMs.
    bool waitForClientCloses(int n, int timeoutMs = 10000);

private:
    void serve(int fd);

    std::vector<HttpScriptStep> steps_;
    mutable std::mutex lock_;  // guards the fields below
    std::condition_variable changed_;
    size_t next_ = 0;
    std::vector<std::string> requests_;
    int clientCloses_ = 0;
    std::unique_ptr<LoopbackServer> server_;  // last: stopped first
};

// An answer with a Content-Length for body, plus extra header lines (each
// ending in CR LF).
std::string httpAnswer(int status, const std::string &body, const std::string &extra = "");
