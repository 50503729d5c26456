/*
 * Turns a feed template into a small HTTP server. start matches the attachments with photo files,
 * builds the served feed and the table from URL path to file, opens the socket and only then
 * starts the accept thread. That thread gives each connection a worker, which cuts request heads
 * out of the byte stream in serve and gets each reply from answer. The feed and the table do not
 * change after that and are read without a lock; the worker list and the closing of connection
 * sockets are guarded by lock_.
 */
#include "PWDemoSite.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PWAtomicFile.h"
#include "PWCacheHome.h"
#include "PWResourcePath.h"
#include "ostrel-kit/NKJSON.h"

namespace {

constexpr size_t kMaxHead = 16384;  // bytes of one request head
// Set as both the receive and the send timeout, so a client that stops reading a photo also gives
// up its thread.
constexpr int kIdleSeconds = 30;    // a kept-alive connection waits this long

// stat follows symbolic links, so a link to a photo counts, while a folder that bears a photo's
// name does not.
bool isFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RFC 3986 2.1: %XX stands for the byte XX. A broken escape stays as it is.
std::string percentDecoded(const std::string &s) {
    // One pass from left to right: "%20" gives 2 * 16 + 0 = 32, a space, and "%2541" gives "%41",
    // which is not decoded again. An escape cut short by the end of the string, as in "a%4", is
    // copied as it stands.
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        int hi, lo;
        if (s[i] == '%' && i + 2 < s.size() && (hi = hexDigit(s[i + 1])) >= 0 &&
            (lo = hexDigit(s[i + 2])) >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be, hence the cast.
    for (char &c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

const char *contentType(const std::string &path) {
    // Without a dot rfind gives npos, and npos + 1 wraps to 0: the whole path is then taken as the
    // extension.
    std::string ext = lower(path.substr(path.rfind('.') + 1));
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "json") return "application/json";
    return "application/octet-stream";
}

std::string response(int status, const char *reason, const char *type, const std::string &body,
                     bool withBody, bool keepAlive) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    r += std::string("Content-Type: ") + type + "\r\n";
    // The length is that of the body even when withBody is false, as HEAD must announce what GET
    // would send.
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (status == 405) r += "Allow: GET, HEAD\r\n";
    r += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    r += "\r\n";
    if (withBody) r += body;
    return r;
}

bool sendAll(int fd, const std::string &bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the whole program. send may take only part of the bytes, so the loop goes on from
        // sent.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

}  // namespace

std::string PWDemoSite::demoFolder() {
    std::string feed = PWResourcePath("demo/planet.json");
    return feed.empty() ? "" : feed.substr(0, feed.rfind('/'));
}

std::string PWDemoSite::cacheFolder() { return PWUserCacheHome() + "/Perlwing Photos Demo"; }

PWLoaderEnvironment PWDemoSite::loaderEnvironment() {
    PWLoaderEnvironment environment;
    environment.cacheHome = cacheFolder();
    environment.feedKey = kCacheFeed;
    environment.storedFeed = kCacheFeed;
    return environment;
}

std::unique_ptr<PWDemoSite> PWDemoSite::start(const std::string &demoFolder,
                                              std::vector<std::string> photoFolders,
                                              std::string *error) {
    // Returning through here after the site exists also destroys it, so the destructor has to cope
    // with a site that has no thread or no socket yet.
    auto fail = [error](const std::string &why) {
        if (error) *error = why;
        return nullptr;
    };
    if (photoFolders.empty()) photoFolders = {demoFolder + "/photos", kMatePhotos};
    std::string templatePath = demoFolder + "/planet.json", text, why;
    if (demoFolder.empty())
        return fail("the demo site is not installed (share/perlwing-photos/demo)");
    if (!PWAtomicFile::read(templatePath, &text))
        return fail("cannot read the demo site's " + templatePath);
    auto feed = PWJSON::parse(text, &why);
    const PWJSONValue *articles = feed ? nkArray(*feed, "articles") : nullptr;
    if (!articles)
        return fail(templatePath + " is not a Planet feed (" + (feed ? "no articles" : why) + ")");

    std::unique_ptr<PWDemoSite> site(new PWDemoSite);
    PWJSONValue kept = PWJSONValue::array();
    for (const PWJSONValue &article : articles->elements()) {
        const PWJSONValue *id = nkString(article, "id");
        const PWJSONValue *attachments = nkArray(article, "attachments");
        if (!id || !attachments) continue;
        const PWJSONValue *link = nkString(article, "link");
        // An article without a link is served under its id: id "7" with the attachment "wren.jpg"
        // becomes "/7/wren.jpg". The closing slash is needed because the file name is appended
        // directly.
        std::string path =
            link ? std::string(link->string()) : "/" + std::string(id->string()) + "/";
        if (path.empty() || path.back() != '/') path += '/';
        PWJSONValue found = PWJSONValue::array();
        for (const PWJSONValue &name : attachments->elements()) {
            std::string file(name.string());
            // A name with a slash is passed over, so an attachment names a file directly in a
            // photo folder and adds just one segment to the URL path.
            if (!name.isString() || file.empty() || file.find('/') != std::string::npos) continue;
            for (const std::string &folder : photoFolders) {
                if (!isFile(folder + "/" + file)) continue;
                // The first folder that has the file wins. The table key is the same path that the
                // feed gets as its link below, plus the name; change one and the photo requests no
                // longer match.
                site->files_[path + file] = folder + "/" + file;
                found.append(file);
                break;
            }
        }
        if (found.size() == 0) continue;
        // Editing a copy keeps the article's other fields as the template has them.
        PWJSONValue copy = article;
        copy.set("link", path);
        copy.set("attachments", std::move(found));
        kept.append(std::move(copy));
    }
    if (kept.size() == 0) {
        std::string where;
        for (const auto &f : photoFolders) where += (where.empty() ? "" : ", ") + f;
        return fail("none of the demo's photos is there (looked in " + where +
                    "; Debian's mate-backgrounds package has them)");
    }
    site->articles_ = int(kept.size());
    PWJSONValue served = *feed;
    served.set("articles", std::move(kept));
    std::vector<uint8_t> bytes = PWJSON::dataWithObject(served);
    site->feed_.assign(bytes.begin(), bytes.end());

    site->listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The address was zeroed, so bind asks for port 0 and the system picks a free one; getsockname
    // then reads back which. The error text is built from errno before the site's destructor makes
    // further system calls.
    if (site->listenFd_ < 0 || bind(site->listenFd_, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
        listen(site->listenFd_, 16) != 0 ||
        getsockname(site->listenFd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return fail(std::string("the demo site cannot listen on 127.0.0.1: ") + strerror(errno));
    site->port_ = ntohs(a.sin_port);
    // The unique_ptr moves to the caller but the object stays where it is, so the thread keeps a
    // plain pointer. The feed, the table and the port are set by now, because the thread may
    // answer at once.
    PWDemoSite *self = site.get();
    site->acceptThread_ = std::thread([self] { self->acceptLoop(); });
    return site;
}

PWDemoSite::~PWDemoSite() {
    // The order matters: the flag first, so the accept loop ends when it wakes; then that thread
    // is joined, so that the worker list is final before it is emptied.
    stopping_ = true;
    if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<Worker> workers;
    {
        // The lock is held only to take the list and cut the open sockets. Joining happens after
        // it is released, since each worker needs the same lock to close its socket before it can
        // end.
        std::lock_guard<std::mutex> guard(lock_);
        workers.swap(workers_);
        for (auto &w : workers)
            if (!*w.done) shutdown(w.fd, SHUT_RDWR);
    }
    // No new workers can appear once the accept thread has ended.
    for (auto &w : workers) w.thread.join();
    if (listenFd_ >= 0) close(listenFd_);
}

std::string PWDemoSite::feedURL() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/planet.json";
}

void PWDemoSite::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The wait is limited to 250 ms, so stopping_ is looked at about four times a second even
        // if nothing wakes the poll.
        if (poll(&p, 1, 250) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        timeval idle{kIdleSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
        std::lock_guard<std::mutex> guard(lock_);
        // Threads of connections that have ended are joined here, so a long
        // demo does not pile them up.
        for (auto it = workers_.begin(); it != workers_.end();) {
            // A worker sets done while holding lock_, so if it is seen set here, that worker has
            // let go of the lock and the join cannot deadlock.
            if (*it->done) {
                it->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The new thread may finish serving before its entry is in the list, but it then waits for
        // lock_, held here until the entry is complete. done is shared because thread and entry
        // both use it.
        workers_.push_back({std::thread([this, fd, done] {
                                serve(fd);
                                // The fd is closed under the lock, so the
                                // destructor never shuts down a reused number.
                                std::lock_guard<std::mutex> g(lock_);
                                close(fd);
                                *done = true;
                            }),
                            fd, done});
    }
}

void PWDemoSite::serve(int fd) {
    std::string buffer;
    for (;;) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            // The size is tested before each read, so a buffer of exactly 16384 bytes still gets
            // one more chunk of up to 4096. Beyond the limit the connection ends without a reply.
            if (buffer.size() > kMaxHead || stopping_) return;
            char chunk[4096];
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // closed, idle too long, or cut by the destructor
            buffer.append(chunk, size_t(n));
        }
        std::string head = buffer.substr(0, end + 4);
        // Only the finished head is removed. Bytes after it belong to the next request of a client
        // that sends several at once, and the next turn begins with them.
        buffer.erase(0, end + 4);
        bool keepAlive = true;
        if (!sendAll(fd, answer(head, &keepAlive)) || !keepAlive) return;
    }
}

std::string PWDemoSite::answer(const std::string &head, bool *keepAlive) const {
    std::istringstream lines(head);
    std::string requestLine;
    std::getline(lines, requestLine);
    if (!requestLine.empty() && requestLine.back() == '\r') requestLine.pop_back();
    std::istringstream words(requestLine);
    std::string method, target, version, extra;
    words >> method >> target >> version;
    // The request line must be exactly three words with a version of the HTTP/1 family; a fourth
    // word is refused. keepAlive is cleared because the rest of the stream cannot be relied on to
    // start at a request.
    if (method.empty() || target.empty() || version.rfind("HTTP/1.", 0) != 0 || (words >> extra)) {
        *keepAlive = false;
        return response(400, "Bad Request", "text/plain", "bad request\n", true, false);
    }
    bool hasBody = false;
    bool http10 = version == "HTTP/1.0", askedKeepAlive = false, askedClose = false;
    for (std::string line; std::getline(lines, line);) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = lower(line.substr(0, colon));
        std::string value = lower(line.substr(colon + 1));
        if (name == "connection") {
            askedClose = askedClose || value.find("close") != std::string::npos;
            askedKeepAlive = askedKeepAlive || value.find("keep-alive") != std::string::npos;
        } else if (name == "transfer-encoding" ||
                   (name == "content-length" &&
                    value.find_first_not_of(" \t0\r") != std::string::npos)) {
            // A length made up only of zeros, blanks and the line's own carriage return means no
            // body: "0" passes, while "10" counts as a body because of its 1.
            hasBody = true;
        }
    }
    // RFC 9112 9.3: HTTP/1.1 persists unless "close"; 1.0 only on request.
    *keepAlive = !askedClose && (!http10 || askedKeepAlive);
    bool get = method == "GET", headOnly = method == "HEAD";
    if ((!get && !headOnly) || hasBody) {
        // The body is not read, so the connection cannot go on.
        *keepAlive = false;
        return response(405, "Method Not Allowed", "text/plain", "GET and HEAD only\n", true,
                        false);
    }
    // The query is cut off before decoding, so an escaped question mark, %3F, stays part of the
    // path.
    std::string path = percentDecoded(target.substr(0, target.find('?')));
    if (path == "/planet.json")
        return response(200, "OK", "application/json", feed_, get, *keepAlive);
    // The path is only looked up as a key and never joined to a folder, so nothing outside the
    // table is opened. The photo is read afresh for each request; one removed since the start
    // gives 404.
    auto file = files_.find(path);
    std::string bytes;
    if (file != files_.end() && PWAtomicFile::read(file->second, &bytes))
        return response(200, "OK", contentType(file->second), bytes, get, *keepAlive);
    return response(404, "Not Found", "text/plain", "not found\n", get, *keepAlive);
}
