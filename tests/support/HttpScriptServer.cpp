/*
 * Plays a script of answers over loopback connections, each served by a loop that reads a request,
 * takes the next step and acts it out. The connections run on threads of their own and share the
 * script position, the recorded requests and the close count under lock_. Sending and sleeping
 * happen outside the lock, so a slow step delays only its own connection.
 */
#include "HttpScriptServer.h"

#include <chrono>
#include <cstdlib>
#include <strings.h>
#include <sys/socket.h>
#include <thread>

namespace {

// The Content-Length of a request head, 0 when it has none.
size_t contentLength(const std::string &head) {
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        // Now at the start of a header line; the request line is never tested. For
        // "Content-Length: 5", strtoull skips the space and gives 5.
        at += 2;
        if (strncasecmp(head.c_str() + at, "content-length:", 15) == 0)
            return size_t(strtoull(head.c_str() + at + 15, nullptr, 10));
    }
    return 0;
}

// Reads until the peer closes (or the server is being stopped).
void drain(int fd) {
    char buf[4096];
    while (recv(fd, buf, sizeof buf, 0) > 0) {}
}

}  // namespace

HttpScriptServer::HttpScriptServer(std::vector<HttpScriptStep> steps, int family)
    : steps_(std::move(steps)) {
    // Made last, because a connection may call serve at once and needs the other members ready.
    server_ = std::make_unique<LoopbackServer>([this](int fd) { serve(fd); }, family);
}

HttpScriptServer::~HttpScriptServer() { server_.reset(); }

std::string HttpScriptServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<std::string> HttpScriptServer::requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool HttpScriptServer::waitForClientCloses(int n, int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    // n is a total since the server started, and closes that came before this call count too.
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return clientCloses_ >= n; });
}

void HttpScriptServer::serve(int fd) {
    auto noteClose = [this] {
        std::lock_guard<std::mutex> guard(lock_);
        clientCloses_++;
        changed_.notify_all();
    };
    for (;;) {
        std::string request = LoopbackServer::readHead(fd);
        if (request.empty()) {
            noteClose();
            return;
        }
        // A client that closes early leaves a shorter body, which is recorded as it came.
        request += LoopbackServer::readBytes(fd, contentLength(request));
        HttpScriptStep step;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Recorded before the script is checked, so a request beyond the last step still shows
            // in requests().
            requests_.push_back(request);
            changed_.notify_all();
            if (next_ == steps_.size()) return;  // script used up: close unanswered
            step = steps_[next_++];
        }
        if (step.after == HttpScriptStep::After::trickle) {
            // An answer without a blank line has no head to send at once and trickles from its
            // first byte. With a body of "abc", the head goes out first, then three bytes 10 ms
            // apart.
            size_t body = step.answer.find("\r\n\r\n");
            body = body == std::string::npos ? 0 : body + 4;
            LoopbackServer::sendAll(fd, step.answer.substr(0, body));
            for (size_t i = body; i < step.answer.size(); i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(HttpScriptStep::kTrickleMs));
                if (!LoopbackServer::sendAll(fd, step.answer.substr(i, 1))) break;
            }
            return;
        }
        if (step.after == HttpScriptStep::After::late)
            std::this_thread::sleep_for(std::chrono::milliseconds(HttpScriptStep::kLateMs));
        LoopbackServer::sendAll(fd, step.answer);
        if (step.after == HttpScriptStep::After::close) return;
        if (step.after == HttpScriptStep::After::hold) {
            drain(fd);
            noteClose();
            return;
        }
    }
}

std::string httpAnswer(int status, const std::string &body, const std::string &extra) {
    // For status 200 and body "hi" the length is 2, and extra falls between that header and the
    // blank line.
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}
