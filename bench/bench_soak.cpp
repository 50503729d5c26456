// Hours of the whole saver, for what grows: the saver shows a loopback site
// whose feed changes every few minutes, a photo every 5 seconds, and the
// process is sampled every 30 seconds; the slopes over the second half of the
// run say whether memory, descriptors, threads or the cache keep growing once
// the show has settled. A first half lets the caches of the libraries
// (fontconfig, Mesa's shaders, malloc's arenas) fill; what still grows after
// it is a leak, or a cache without a bound.
//
//   bench_soak [--minutes N] [--host x11|wayland|both] [--size WxH]
//              [--rotate-minutes M] [--csv PREFIX] [-- saver options...]
//
// Defaults: 120 minutes a host, both hosts one after the other, 1920x1080,
// a new feed every 3 minutes. The X11 host runs on Xvfb, the Wayland host on
// headless sway (one output). The site is nginx on 127.0.0.1 serving the
// demo's photographs under the folders of 120 articles (writeFeed), more
// than the smallest cache limit (50 MB) holds, so photos are downloaded and
// trimmed all through the run.
//
// Each sample: VmRSS, RssAnon, descriptors, threads, the cache's bytes. The
// report gives each one's least-squares slope over the second half, per
// hour, and the goal: memory growth at most 2 MB an hour, no growth in
// descriptors or threads. With --csv every sample goes to PREFIX-<host>.csv.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "HeadlessCompositor.h"
#include "PWDefaultsFile.h"
#include "PWModule.h"
#include "PWSettings.h"
#include "SaverProcess.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const std::string kSaver = PW_BINARY_DIR "/bin/perlwing-photos";
const std::string kMatePhotos = "/usr/share/backgrounds/mate/nature";
const std::string kDemoPhotos = PW_SOURCE_DIR "/resources/demo/photos";
constexpr double kSampleSeconds = 30;

struct Options {
    double minutes = 120;
    std::string host = "both";
    std::string size = "1920x1080";
    double rotateMinutes = 3;
    std::string csv;
    std::vector<std::string> saverArgs;
};

struct Sample {
    double minute = 0;
    double rssMB = 0;
    double anonMB = 0;
    double fds = 0;
    double threads = 0;
    double cacheMB = 0;
};

std::vector<std::string> photos() {
    std::vector<std::string> all;
    for (const std::string &dir : {kDemoPhotos, kMatePhotos}) {
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(dir, ec))
            if (entry.path().extension() == ".jpg") all.push_back(entry.path());
    }
    std::sort(all.begin(), all.end());
    return all;
}

// The site's feed of generation g: kArticles articles of one photo each,
// the pool's photos under many ids, so the cached copies (one a photo and
// article) outgrow the smallest cache limit and the trim and new downloads
// go on all through the run. The saver reads its feed at the start and then
// every six hours, so most runs see generation 0 only; each later one
// replaces a quarter of the ids, for runs long enough to read it again.
constexpr int kArticles = 120;

std::string writeFeed(const NginxServer &site, const std::vector<std::string> &pool, int g) {
    std::ostringstream feed;
    feed << "{\"name\": \"Soak Notes\", \"articles\": [";
    for (int k = 0; k < kArticles; k++) {
        const std::string &photo = pool[size_t(k) % pool.size()];
        std::string id = "soak-" + std::to_string(k) + "-" + std::to_string(k % 4 ? 0 : g);
        std::string name = fs::path(photo).filename();
        fs::create_directories(site.root() + "/" + id);
        std::error_code ec;
        fs::create_symlink(photo, site.root() + "/" + id + "/" + name, ec);
        feed << (k ? "," : "") << "{\"id\": \"" << id << "\", \"title\": \"Bird " << k
             << "\", \"link\": \"/" << id << "/\", \"created\": " << 700000000 + k * 86400
             << ", \"attachments\": [\"" << name << "\"]}";
    }
    feed << "]}";
    return feed.str();
}

double statusField(pid_t pid, const char *name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    size_t n = strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
            return atof(line.c_str() + n + 1);
    return 0;
}

double countEntries(const std::string &dir) {
    std::error_code ec;
    double n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        n++;
    return n;
}

double treeMB(const std::string &dir) {
    std::error_code ec;
    uintmax_t bytes = 0;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    return double(bytes) / (1 << 20);
}

// Least squares: the slope of y over x.
double slope(const std::vector<Sample> &s, double Sample::*field) {
    double n = double(s.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &p : s) {
        sx += p.minute;
        sy += p.*field;
        sxx += p.minute * p.minute;
        sxy += p.minute * (p.*field);
    }
    double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

// Runs the saver for the options' minutes with env, rotating the site's feed;
// the samples, or an empty list when the saver did not stay up.
std::vector<Sample> soak(const Options &o, const NginxServer &site, const std::string &home,
                         const std::vector<std::string> &env, std::vector<std::string> args,
                         const std::string &log) {
    const std::vector<std::string> pool = photos();
    int generation = 0;
    site.writeFile("planet.json", writeFeed(site, pool, generation));
    args.insert(args.end(), o.saverArgs.begin(), o.saverArgs.end());
    SaverProcess saver(kSaver, args, log, env);
    std::vector<Sample> samples;
    const auto start = Clock::now();
    auto minutes = [&] { return std::chrono::duration<double>(Clock::now() - start).count() / 60; };
    double nextSample = 0, nextRotation = o.rotateMinutes;
    while (minutes() < o.minutes) {
        if (!saver.running()) {
            fprintf(stderr, "the saver ended after %.1f minutes; its log: %s\n", minutes(),
                    log.c_str());
            return {};
        }
        if (minutes() >= nextRotation) {
            site.writeFile("planet.json", writeFeed(site, pool, ++generation));
            nextRotation += o.rotateMinutes;
        }
        if (minutes() >= nextSample) {
            pid_t pid = saver.pid();
            Sample s;
            s.minute = minutes();
            s.rssMB = statusField(pid, "VmRSS") / 1024;
            s.anonMB = statusField(pid, "RssAnon") / 1024;
            s.threads = statusField(pid, "Threads");
            s.fds = countEntries("/proc/" + std::to_string(pid) + "/fd");
            s.cacheMB = treeMB(home + "/cache");
            samples.push_back(s);
            fprintf(stderr,
                    "%6.1f min  rss %7.1f MB  anon %7.1f MB  fds %3.0f  threads %2.0f  "
                    "cache %6.1f MB\n",
                    s.minute, s.rssMB, s.anonMB, s.fds, s.threads, s.cacheMB);
            nextSample += kSampleSeconds / 60;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    double took = 0;
    int status = saver.terminate(10, &took);
    if (status != 0) fprintf(stderr, "the saver's exit status: %d\n", status);
    return samples;
}

void report(const std::string &host, const std::vector<Sample> &all, const std::string &csv) {
    if (!csv.empty()) {
        std::ofstream out(csv + "-" + host + ".csv");
        out << "minute,rss_MB,anon_MB,fds,threads,cache_MB\n";
        for (const Sample &s : all)
            out << s.minute << "," << s.rssMB << "," << s.anonMB << "," << s.fds << "," << s.threads
                << "," << s.cacheMB << "\n";
    }
    if (all.size() < 4) {
        printf("%s: too few samples\n", host.c_str());
        return;
    }
    const double half = all.back().minute / 2;
    std::vector<Sample> late;
    for (const Sample &s : all)
        if (s.minute >= half) late.push_back(s);
    auto perHour = [&](double Sample::*f) { return slope(late, f) * 60; };
    double rss = perHour(&Sample::rssMB), anon = perHour(&Sample::anonMB);
    double fds = perHour(&Sample::fds), threads = perHour(&Sample::threads);
    // Descriptors and threads come and go with each download; growth is a
    // second half that goes higher than the first half ever did.
    auto highest = [](const std::vector<Sample> &v, double Sample::*f) {
        double most = 0;
        for (const Sample &s : v) most = std::max(most, s.*f);
        return most;
    };
    std::vector<Sample> early(all.begin(), all.end() - long(late.size()));
    double cacheLow = late.front().cacheMB, cacheHigh = highest(late, &Sample::cacheMB);
    for (const Sample &s : late) cacheLow = std::min(cacheLow, s.cacheMB);
    printf("%s: %zu samples over %.0f minutes; the second half (from minute %.0f):\n", host.c_str(),
           all.size(), all.back().minute, half);
    printf("  VmRSS   %+7.2f MB/h  (%.1f -> %.1f MB)\n", rss, late.front().rssMB,
           late.back().rssMB);
    printf("  RssAnon %+7.2f MB/h  (%.1f -> %.1f MB)\n", anon, late.front().anonMB,
           late.back().anonMB);
    printf("  fds     %+7.2f /h    (at most %.0f, %.0f in the first half)\n", fds,
           highest(late, &Sample::fds), highest(early, &Sample::fds));
    printf("  threads %+7.2f /h    (at most %.0f, %.0f in the first half)\n", threads,
           highest(late, &Sample::threads), highest(early, &Sample::threads));
    printf("  cache   %.1f..%.1f MB\n", cacheLow, cacheHigh);
    bool met = rss <= 2 && anon <= 2 &&
               highest(late, &Sample::fds) <= highest(early, &Sample::fds) &&
               highest(late, &Sample::threads) <= highest(early, &Sample::threads);
    printf("  goal (<= 2 MB/h, no growth in fds or threads): %s\n", met ? "met" : "NOT met");
}

bool parse(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *v = nullptr;
        if (a == "--") {
            o->saverArgs.assign(argv + i + 1, argv + argc);
            return true;
        } else if (a == "--minutes" && (v = next())) {
            o->minutes = atof(v);
        } else if (a == "--host" && (v = next())) {
            o->host = v;
        } else if (a == "--size" && (v = next())) {
            o->size = v;
        } else if (a == "--rotate-minutes" && (v = next())) {
            o->rotateMinutes = atof(v);
        } else if (a == "--csv" && (v = next())) {
            o->csv = v;
        } else {
            return false;
        }
    }
    return o->minutes > 0 && o->rotateMinutes > 0 &&
           (o->host == "x11" || o->host == "wayland" || o->host == "both");
}

// The saver's settings for the soak: the site's feed, a photo every 5 s,
// the smallest cache.
void writeSettings(const TempDir &home, const std::string &feed) {
    setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    PWDefaultsFile settings(PWModule::kDomain);
    settings.setString(feed, PWSettings::kFeedURL.key);
    settings.setInteger(5, PWSettings::kSeconds.key);
    settings.setInteger(PWSettings::kCacheLimitMB.min, PWSettings::kCacheLimitMB.key);
    settings.synchronize();
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        fprintf(stderr,
                "usage: bench_soak [--minutes N] [--host x11|wayland|both] [--size WxH]\n"
                "                  [--rotate-minutes M] [--csv PREFIX] [-- saver options...]\n");
        return 2;
    }
    // nginx serves https beside http, with the test certificates.
    std::string certs = std::string(PW_SOURCE_DIR) + "/tests/support/make-test-certs.sh " +
                        PW_TEST_CERT_DIR + " >/dev/null";
    if (system(certs.c_str()) != 0) {
        fprintf(stderr, "the test certificates could not be made\n");
        return 1;
    }
    NginxServer site;
    if (!site.ok()) {
        fprintf(stderr, "nginx did not start: %s\n", site.error().c_str());
        return 1;
    }
    const std::string feed = "http://127.0.0.1:" + std::to_string(site.httpPort()) + "/planet.json";
    bool failed = false;
    if (o.host == "x11" || o.host == "both") {
        TempDir home;
        writeSettings(home, feed);
        std::string error;
        auto x = XvfbServer::start(&error, o.size + "x24");
        if (!x) {
            fprintf(stderr, "Xvfb: %s\n", error.c_str());
            return 1;
        }
        std::vector<std::string> env = {"DISPLAY=" + x->display(), "HOME=" + home.path(),
                                        "XDG_CONFIG_HOME=" + home.file("config"),
                                        "XDG_CACHE_HOME=" + home.file("cache")};
        auto samples =
            soak(o, site, home.path(), env, {"--fullscreen", "--x11"}, home.file("saver.log"));
        failed |= samples.empty();
        report("x11", samples, o.csv);
    }
    if (o.host == "wayland" || o.host == "both") {
        TempDir home;
        writeSettings(home, feed);
        std::string error;
        auto sway = HeadlessCompositor::start(HeadlessCompositor::Kind::kSway, 1, &error,
                                              "output HEADLESS-1 mode " + o.size);
        if (!sway) {
            fprintf(stderr, "sway: %s\n", error.c_str());
            return 1;
        }
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + sway->runtimeDir(),
                                        "WAYLAND_DISPLAY=" + sway->socket(),
                                        "DISPLAY=",
                                        "HOME=" + home.path(),
                                        "XDG_CONFIG_HOME=" + home.file("config"),
                                        "XDG_CACHE_HOME=" + home.file("cache")};
        auto samples = soak(o, site, home.path(), env, {"--wayland"}, home.file("saver.log"));
        failed |= samples.empty();
        report("wayland", samples, o.csv);
    }
    return failed ? 1 : 0;
}
