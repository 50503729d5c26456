#pragma once
// A fixture for running the loader end to end: a Planet site on a loopback
// port (PlanetSite.h), a cache home of the test's own, a simulated wall
// clock, and the test's thread playing the main thread that drains the
// queue. Every loader made here is stopped, and its thread waited for with a
// deadline, when the test ends.

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "PWFeedFolder.h"
#include "PWLoader.h"
#include "PWRecentList.h"
#include "PlanetSite.h"
#include "TempDir.h"

inline bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The names in a folder; empty when it cannot be listed.
inline std::set<std::string> listFolder(const std::string &path) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto &entry : std::filesystem::directory_iterator(path, ec))
        names.insert(entry.path().filename());
    return names;
}

// The folder of feed's cache in the cache home, made (with its record of the
// feed) when missing, as a loader of that feed finds it.
inline std::string makeFeedFolder(const std::string &home, const std::string &feed) {
    std::string error;
    auto folder = PWFeedFolder::open(home, feed, "", &error);
    EXPECT_TRUE(folder) << error;
    return folder ? folder->path() : "";
}

class LoaderHarness : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(cache.path().empty()); }
    void TearDown() override {
        for (auto &loader : loaders) loader->stop();
        for (auto &loader : loaders)
            EXPECT_TRUE(loader->waitUntilEnded(20)) << "a loader thread did not end";
        queue->drain();
    }

    // A loader on a 64 x 48 view with the cache home "Perlwing Photos" in
    // the test's folder, the fixture's clock (or withClock) and a fixed seed.
    std::shared_ptr<PWLoader> makeLoader(const std::string &feedURL, Collector *delegate,
                                         std::shared_ptr<PWWallClock> withClock = nullptr,
                                         PWLoaderEnvironment env = {}) {
        env.clock = withClock ? withClock : clock;
        if (env.cacheHome.empty()) env.cacheHome = cacheHome();
        env.seed = 7;
        auto loader = std::make_shared<PWLoader>(feedURL, 64, 48, 1024, queue, env);
        loader->setDelegate(delegate);
        loaders.push_back(loader);
        return loader;
    }
    // Puts a feed and photos into the site's feed folder, as an earlier run
    // left it.
    void prefill(const std::string &feedBytes, const std::map<std::string, std::string> &photos,
                 const std::vector<std::string> &recent = {}) {
        ASSERT_FALSE(makeFeedFolder(cacheHome(), site.url("/planet.json")).empty());
        cache.write(cacheName("planet.json"), feedBytes);
        for (auto &[name, bytes] : photos) cache.write(cacheName("photos/" + name), bytes);
        if (!recent.empty()) {
            PWRecentList list;
            for (auto &id : recent) list.remember(id);
            ASSERT_TRUE(list.save(cacheFile("recent.plist")));
        }
    }
    // Asks for one more slide and waits until it has come.
    void wantOne(PWLoader &loader, Collector &got) {
        size_t before = got.slides.size();
        loader.want();
        ASSERT_TRUE(pump(*queue, [&] { return got.slides.size() > before; }))
            << "no slide; notes: " << got.notes.size();
    }
    // Starts the loader, takes `slides` slides from it, stops it and waits
    // for its thread; what it logged meanwhile goes to *log, also when a
    // slide did not come (the failure then stands).
    void runFor(PWLoader &loader, Collector &got, int slides, std::string *log) {
        testing::internal::CaptureStderr();
        loader.start();
        for (int i = 0; i < slides && !testing::Test::HasFatalFailure(); i++) wantOne(loader, got);
        loader.stop();
        EXPECT_TRUE(loader.waitUntilEnded(20));
        *log = testing::internal::GetCapturedStderr();
    }
    std::string cacheHome() { return cache.path() + "/Perlwing Photos"; }
    // A file's name in the folder of the site's feed, under the test's
    // folder, and its path.
    std::string cacheName(const std::string &name) {
        return "Perlwing Photos/" + PWFeedFolderName(site.url("/planet.json"), 0) + "/" + name;
    }
    std::string cacheFile(const std::string &name) { return cache.file(cacheName(name)); }
    std::string readCache(const std::string &name) { return cache.read(cacheName(name)); }

    TempDir cache;
    PlanetSite site;
    std::shared_ptr<PWMainQueue> queue = std::make_shared<PWMainQueue>();
    std::shared_ptr<PWSimulatedWallClock> clock = std::make_shared<PWSimulatedWallClock>();
    std::vector<std::shared_ptr<PWLoader>> loaders;
};
