#pragma once
// The --demo site: a small Planet site served by the program itself over
// plain HTTP/1.1 on 127.0.0.1 and a free port, so the whole pipeline (feed,
// downloads, cache, slide making, drawing) runs on a machine with no network.
//
// The site is described by a feed template, planet.json in the demo folder
// (share/perlwing-photos/demo): a Planet feed whose attachments are file
// names looked for in the photo folders, in order: the demo folder's own
// photos/, then Debian's mate-backgrounds nature photographs. Attachments
// found nowhere are left out of the feed the site serves, and so are
// articles left without one, so the demo works with whatever is installed.
// The site serves the feed as /planet.json and each photo under its
// article's link, as a Planet site does.
//
// Requests are answered on threads of the site's own (one per connection,
// kept alive as HTTP/1.1 allows); GET and HEAD only. The destructor stops
// accepting, cuts every open connection and joins the threads.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PWLoader.h"

class PWDemoSite {
public:
    // Where the photos of Debian's mate-backgrounds package lie.
    static constexpr const char *kMatePhotos = "/usr/share/backgrounds/mate/nature";

    // The demo folder installed with the program (share/perlwing-photos/demo
    // beside its bin/), or "" when it is missing.
    static std::string demoFolder();
    // The demo's own cache home, "Perlwing Photos Demo" in the user's caches
    // folder, so the demo never mixes with the real show's cache.
    static std::string cacheFolder();
    // What a loader of the demo's feed takes: the demo's cache home, and the
    // one name its feed goes by there whatever port the site has this run
    // (also the owner of a demo cache of the old layout).
    static PWLoaderEnvironment loaderEnvironment();
    static constexpr const char *kCacheFeed = "perlwing-photos:demo";

    // Reads demoFolder/planet.json and starts serving. photoFolders are
    // searched in order for each attachment; empty = demoFolder/photos and
    // kMatePhotos. nullptr with one line in *error when the template cannot
    // be read, no photo of it is found, or no port can be had.
    static std::unique_ptr<PWDemoSite> start(const std::string &demoFolder,
                                             std::vector<std::string> photoFolders = {},
                                             std::string *error = nullptr);
    ~PWDemoSite();
    PWDemoSite(const PWDemoSite &) = delete;
    PWDemoSite &operator=(const PWDemoSite &) = delete;

    // "http://127.0.0.1:PORT/planet.json".
    std::string feedURL() const;
    int port() const { return port_; }
    int articleCount() const { return articles_; }
    int photoCount() const { return int(files_.size()); }
    // The feed as served.
    const std::string &feed() const { return feed_; }

private:
    PWDemoSite() = default;
    void acceptLoop();
    void serve(int fd);
    // The answer to one request head; keepAlive is cleared when the
    // connection is to close after it.
    std::string answer(const std::string &head, bool *keepAlive) const;

    // Set before serving starts, then only read.
    std::string feed_;                          // planet.json as served
    std::map<std::string, std::string> files_;  // URL path -> photo file
    int articles_ = 0;
    int listenFd_ = -1;
    int port_ = 0;

    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    struct Worker {
        std::thread thread;
        int fd;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex lock_;
    std::vector<Worker> workers_;  // guarded by lock_
};
