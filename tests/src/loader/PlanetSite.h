#pragma once
// Test fixtures for the loader: a Planet site on a loopback port, photos made
// at test time, a delegate that collects what the loader hands over, and a
// main-thread pump with a deadline.
//
// The site serves files from a map (path -> bytes) that the test may change
// at any time; a path can instead be made to answer with a status, or with
// no answer at all (the connection closed after the request). It counts the
// requests per path. Connections are kept alive as HTTP/1.1 allows.

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HttpScriptServer.h"
#include "LoopbackServer.h"
#include "PWImageWriter.h"
#include "PWLoader.h"
#include "PWMainQueue.h"
#include "TempDir.h"

class PlanetSite {
public:
    enum class Mode { serve, noAnswer };

    PlanetSite() : server_(std::make_unique<LoopbackServer>([this](int fd) { serve(fd); })) {}
    ~PlanetSite() { server_.reset(); }

    std::string url(const std::string &path = "/") const {
        return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
    }
    int port() const { return server_->port(); }

    void put(const std::string &path, const std::string &bytes) {
        std::lock_guard<std::mutex> guard(lock_);
        files_[path] = bytes;
        statuses_.erase(path);
    }
    void remove(const std::string &path) {
        std::lock_guard<std::mutex> guard(lock_);
        files_.erase(path);
    }
    // The path answers with this status (and a short body) from now on;
    // status 0: the connection is closed without an answer.
    void answer(const std::string &path, int status) {
        std::lock_guard<std::mutex> guard(lock_);
        statuses_[path] = status;
    }
    // Every request is answered (serve) or gets the connection closed
    // without a byte (noAnswer).
    void setMode(Mode mode) {
        std::lock_guard<std::mutex> guard(lock_);
        mode_ = mode;
    }
    int requests(const std::string &path) const {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = counts_.find(path);
        return it == counts_.end() ? 0 : it->second;
    }
    int totalRequests() const {
        std::lock_guard<std::mutex> guard(lock_);
        int n = 0;
        for (auto &[path, count] : counts_) n += count;
        return n;
    }

private:
    void serve(int fd) {
        for (;;) {
            std::string head = LoopbackServer::readHead(fd);
            if (head.empty()) return;
            size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
            std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
            std::string reply;
            {
                std::lock_guard<std::mutex> guard(lock_);
                counts_[path]++;
                if (mode_ == Mode::noAnswer) return;
                auto status = statuses_.find(path);
                if (status != statuses_.end() && status->second == 0) return;
                auto file = files_.find(path);
                if (status != statuses_.end())
                    reply = httpAnswer(status->second, "status " + std::to_string(status->second));
                else if (file != files_.end())
                    reply = httpAnswer(200, file->second);
                else
                    reply = httpAnswer(404, "<html>not found</html>");
            }
            if (!LoopbackServer::sendAll(fd, reply)) return;
        }
    }
    mutable std::mutex lock_;  // guards the fields below
    std::map<std::string, std::string> files_;
    std::map<std::string, int> statuses_;
    std::map<std::string, int> counts_;
    Mode mode_ = Mode::serve;
    std::unique_ptr<LoopbackServer> server_;  // last: stopped first
};

// A JPEG (or PNG, by the name's suffix) of width x height: grey with a dark
// square at (x, y) of a quarter of the width, so each photo has a subject.
inline std::string makePhoto(const std::string &name, int width, int height, int x, int y) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x90);
    int side = std::max(1, width / 4);
    for (int row = y; row < std::min(height, y + side); row++)
        for (int col = x; col < std::min(width, x + side); col++)
            memset(&pixels[(size_t(row) * width + col) * 4], 0x10, 3);
    TempDir dir;
    std::string path = dir.file(name), error;
    EXPECT_TRUE(PWWriteImage(path, pixels.data(), width, height, width * 4, {}, &error)) << error;
    return dir.read(name);
}

// A feed document: articles given as (id, attachment names, created).
struct FeedArticle {
    std::string id;
    std::vector<std::string> attachments;
    std::string title = "";
    long long created = 0;
};

inline std::string feedJSON(const std::vector<FeedArticle> &articles,
                            const std::string &name = "") {
    std::string out = "{\"name\":\"" + name + "\",\"articles\":[";
    for (size_t i = 0; i < articles.size(); i++) {
        const FeedArticle &a = articles[i];
        out += std::string(i ? "," : "") + "{\"id\":\"" + a.id + "\",\"title\":\"" + a.title +
               "\",\"created\":" + std::to_string(a.created) + ",\"attachments\":[";
        for (size_t k = 0; k < a.attachments.size(); k++)
            out += std::string(k ? "," : "") + "\"" + a.attachments[k] + "\"";
        out += "]}";
    }
    return out + "]}";
}

// Collects what the loader hands to its delegate (on the test's thread, which
// plays the main thread).
class Collector : public PWLoaderDelegate {
public:
    void loaderDidLoad(PWSlideSource *, std::shared_ptr<PWSlide> slide) override {
        slides.push_back(std::move(slide));
    }
    void loaderIsWaiting(PWSlideSource *, const std::string &why) override { notes.push_back(why); }

    std::vector<std::shared_ptr<PWSlide>> slides;
    std::vector<std::string> notes;
};

// Runs the main queue until done() holds or `seconds` of real time have
// passed; returns done().
inline bool pump(PWMainQueue &queue, const std::function<bool()> &done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        queue.waitForTask(0.02);
        queue.drain();
    }
    return true;
}
