// The photo loader end to end, side by side with doing its work by hand:
//
//   WarmStart/loader       a loader started on a cache that holds the feed
//                          and a 24-megapixel JPEG: start to first delivery
//                          (thread start, anchors, folders, recent list,
//                          cached feed, queue, slide, hand-off)
//   WarmStart/slide_alone  PWSlideFromFile on the same file, the same view
//   ColdStart/loader       an empty cache, the site on a loopback nginx: start
//                          to first delivery (feed fetched and read, photo
//                          downloaded and written, slide made)
//   ColdStart/curl+slide   libcurl fetching the feed and the photo (a new
//                          connection each, as the loader makes), the photo
//                          written to a file, then PWSlideFromFile on it
//   Run300                 300 slides in a row from a warm cache of 12
//                          articles, each slide dropped once delivered, as
//                          the view does: resident memory after slide 20 and
//                          after slide 300, and the open file descriptors
//                          before the loader, while it runs and after it ends
//
// The view is 1920 x 1200 with a texture limit of 8192 (slides of 2150 x
// 1434). Times are wall clock; each row repeats and reports the median
// beside the minimum (the machine is shared).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <curl/curl.h>

#include "PWImageWriter.h"
#include "PWLoader.h"
#include "PWMainQueue.h"
#include "PWSlideMaker.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "bench_scene.h"

namespace {

constexpr int kViewW = 1920, kViewH = 1200, kTexture = 8192;
const std::string kDir = PW_BINARY_DIR "/bench-loader";
const std::string kBig = kDir + "/photo-6000x4000.jpg";
const std::string kMedium = kDir + "/photo-3000x2000.jpg";

std::unique_ptr<NginxServer> &nginx() {
    static std::unique_ptr<NginxServer> server;
    return server;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bench scene at w x h, written as a JPEG.
bool writePhoto(const std::string &path, int w, int h) {
    std::vector<uint8_t> bgra = BenchScene(w, h);
    std::string error;
    PWImageWriteOptions options;
    if (!PWWriteImage(path, bgra.data(), w, h, w * 4, options, &error)) {
        fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

std::string feedOf(int articles) {
    std::string feed = "{\"name\":\"Bench Notes\",\"articles\":[";
    for (int i = 0; i < articles; i++)
        feed += std::string(i ? "," : "") + "{\"id\":\"b" + std::to_string(i) +
                "\",\"title\":\"Bird " + std::to_string(i) +
                "\",\"created\":737467200,\"attachments\":[\"photo.jpg\"]}";
    return feed + "]}";
}

bool setUp() {
    std::filesystem::create_directories(kDir);
    if (!std::filesystem::exists(kBig) && !writePhoto(kBig, 6000, 4000)) return false;
    if (!std::filesystem::exists(kMedium) && !writePhoto(kMedium, 3000, 2000)) return false;
    // nginx serves https beside http, with the test certificates.
    std::string certs = std::string(PW_SOURCE_DIR) + "/tests/support/make-test-certs.sh " +
                        PW_TEST_CERT_DIR + " >/dev/null";
    if (system(certs.c_str()) != 0) return false;
    nginx() = std::make_unique<NginxServer>();
    if (!nginx()->ok()) {
        fprintf(stderr, "nginx: %s\n", nginx()->error().c_str());
        return false;
    }
    nginx()->writeFile("planet.json", feedOf(1));
    nginx()->writeFile("b0/photo.jpg", readFile(kBig));
    curl_global_init(CURL_GLOBAL_ALL);
    return true;
}

std::string siteURL(const std::string &path) {
    return "http://127.0.0.1:" + std::to_string(nginx()->httpPort()) + path;
}

// Collects deliveries on the bench's thread, which plays the main thread.
class Receiver : public PWLoaderDelegate {
public:
    void loaderDidLoad(PWSlideSource *, std::shared_ptr<PWSlide> slide) override {
        delivered++;
        last = std::move(slide);
    }
    void loaderIsWaiting(PWSlideSource *, const std::string &why) override {
        fprintf(stderr, "waiting: %s\n", why.c_str());
        waits++;
    }
    int delivered = 0, waits = 0;
    std::shared_ptr<PWSlide> last;
};

// Runs the queue until n slides have come (or a wait note, or 60 s).
bool awaitSlides(PWMainQueue &queue, Receiver &receiver, int n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (receiver.delivered < n && receiver.waits == 0 &&
           std::chrono::steady_clock::now() < end) {
        queue.waitForTask(0.5);
        queue.drain();
    }
    return receiver.delivered >= n;
}

std::shared_ptr<PWLoader> newLoader(const std::string &cacheDir, const std::string &feedURL,
                                    const std::shared_ptr<PWMainQueue> &queue, Receiver *receiver) {
    PWLoaderEnvironment env;
    env.cacheHome = cacheDir;
    env.storedFeed = feedURL;  // the cache written beforehand, in the old layout, is this feed's
    auto loader = std::make_shared<PWLoader>(feedURL, kViewW, kViewH, kTexture, queue, env);
    loader->setDelegate(receiver);
    return loader;
}

void finish(const std::shared_ptr<PWLoader> &loader, PWMainQueue &queue) {
    loader->stop();
    loader->waitUntilEnded(60);
    queue.drain();
}

// CPU seconds of the whole process (every thread), user and system.
double processCPU() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall time and process CPU time of the timed parts of a row; the CPU figure
// holds up better than the wall time when other work shares the machine.
struct Meter {
    std::chrono::steady_clock::time_point wall;
    double cpu = 0, cpuTotal = 0;
    int runs = 0;
    void begin() {
        cpu = processCPU();
        wall = std::chrono::steady_clock::now();
    }
    double end() {
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        cpuTotal += processCPU() - cpu;
        runs++;
        return took;
    }
    void report(benchmark::State &state) const {
        if (runs) state.counters["cpu_ms"] = cpuTotal * 1000 / runs;
    }
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Times loaders from their start to their first slide; each is made, with
// its cache folder laid out in dir, outside the timed part.
template <typename Make>
void timeFirstSlide(benchmark::State &state, Make make) {
    auto queue = std::make_shared<PWMainQueue>();
    Meter meter;
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        Receiver receiver;
        std::shared_ptr<PWLoader> loader = make(dir, queue, &receiver);
        state.ResumeTiming();
        meter.begin();
        loader->start();
        loader->want();
        if (!awaitSlides(*queue, receiver, 1)) state.SkipWithError("no slide");
        state.SetIterationTime(meter.end());
        state.PauseTiming();
        finish(loader, *queue);
        state.ResumeTiming();
    }
    meter.report(state);
}

void WarmStartLoader(benchmark::State &state) {
    timeFirstSlide(state,
                   [](TempDir &dir, const std::shared_ptr<PWMainQueue> &queue, Receiver *receiver) {
                       std::string cache = dir.path() + "/cache";
                       std::filesystem::create_directories(cache + "/photos");
                       dir.write("cache/planet.json", feedOf(1));
                       std::filesystem::copy_file(kBig, cache + "/photos/b0-photo.jpg");
                       return newLoader(cache, siteURL("/planet.json"), queue, receiver);
                   });
}

void WarmStartSlideAlone(benchmark::State &state) {
    Meter meter;
    for (auto _ : state) {
        meter.begin();
        std::string error;
        auto slide = PWSlideFromFile(kBig, kViewW, kViewH, kTexture, &error);
        if (!slide) state.SkipWithError(error.c_str());
        state.SetIterationTime(meter.end());
    }
    meter.report(state);
}

void ColdStartLoader(benchmark::State &state) {
    timeFirstSlide(
        state, [](TempDir &dir, const std::shared_ptr<PWMainQueue> &queue, Receiver *receiver) {
            return newLoader(dir.path() + "/cache", siteURL("/planet.json"), queue, receiver);
        });
}

size_t toString(char *data, size_t size, size_t n, void *out) {
    static_cast<std::string *>(out)->append(data, size * n);
    return size * n;
}

size_t toFile(char *data, size_t size, size_t n, void *out) {
    return fwrite(data, size, n, static_cast<FILE *>(out)) * size;
}

bool curlGet(const std::string &url, size_t (*sink)(char *, size_t, size_t, void *), void *out) {
    CURL *curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    return ok;
}

void ColdStartCurlAndSlide(benchmark::State &state) {
    Meter meter;
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        state.ResumeTiming();
        meter.begin();
        std::string feed;
        bool ok = curlGet(siteURL("/planet.json"), toString, &feed) && !feed.empty();
        std::string path = dir.file("b0-photo.jpg");
        FILE *f = fopen(path.c_str(), "wb");
        ok = ok && f && curlGet(siteURL("/b0/photo.jpg"), toFile, f);
        if (f) fclose(f);
        std::string error;
        auto slide = ok ? PWSlideFromFile(path, kViewW, kViewH, kTexture, &error) : nullptr;
        if (!slide) state.SkipWithError("curl or the slide failed");
        state.SetIterationTime(meter.end());
    }
    meter.report(state);
}

long residentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

int openFiles() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n - 1;  // the listing's own descriptor
}

void Run300(benchmark::State &state) {
    const int kArticles = 12;
    for (auto _ : state) {
        TempDir dir;
        std::string cache = dir.path() + "/cache";
        std::filesystem::create_directories(cache + "/photos");
        dir.write("cache/planet.json", feedOf(kArticles));
        for (int i = 0; i < kArticles; i++)
            std::filesystem::copy_file(i % 3 ? kMedium : kBig,
                                       cache + "/photos/b" + std::to_string(i) + "-photo.jpg");
        // The site serves the same feed, so the refresh after the first
        // slide reads it (and prunes nothing).
        nginx()->writeFile("planet.json", feedOf(kArticles));
        auto queue = std::make_shared<PWMainQueue>();
        int fdsBefore = openFiles();
        Receiver receiver;
        auto loader = newLoader(cache, siteURL("/planet.json"), queue, &receiver);
        loader->start();
        long at20 = 0, peakFds = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= 300; i++) {
            loader->want();
            if (!awaitSlides(*queue, receiver, i)) {
                state.SkipWithError("a slide did not come");
                break;
            }
            receiver.last.reset();  // the view drops each slide in its turn
            if (i == 20) at20 = residentKB();
            peakFds = std::max<long>(peakFds, openFiles());
        }
        double took = seconds(start);
        long at300 = residentKB();
        finish(loader, *queue);
        loader.reset();
        int fdsAfter = openFiles();
        nginx()->writeFile("planet.json", feedOf(1));
        state.SetIterationTime(took);
        state.counters["ms_per_slide"] = took * 1000 / 300;
        state.counters["rss_at_20_MB"] = at20 / 1024.0;
        state.counters["rss_growth_MB"] = (at300 - at20) / 1024.0;
        state.counters["fds_before"] = fdsBefore;
        state.counters["fds_peak"] = double(peakFds);
        state.counters["fds_after"] = fdsAfter;
    }
}

}  // namespace

BENCHMARK(WarmStartLoader)
    ->Name("WarmStart/loader")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);
BENCHMARK(WarmStartSlideAlone)
    ->Name("WarmStart/slide_alone")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK(ColdStartLoader)
    ->Name("ColdStart/loader")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK(ColdStartCurlAndSlide)
    ->Name("ColdStart/curl+slide")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK(Run300)->Name("Run300")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!setUp()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nginx().reset();
    curl_global_cleanup();
    return 0;
}
