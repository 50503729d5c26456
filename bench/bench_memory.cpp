// Peak memory and time of the whole saver with photos that are small on the
// wire and enormous once decoded, beside libvips's own vipsthumbnail:
//
//   animated_webp      a 9 kB animated WebP whose canvas is 16383 x 16383
//   progressive_20000  a progressive JPEG of 20000 x 20000 (4:2:0)
//   progressive_40000  a flat progressive JPEG of 40000 x 40000 (4:2:0)
//   baseline_40000     a flat baseline JPEG of 40000 x 40000: large but
//                      cheap (the scaled decode streams), so it is shown
//   photo_6000         a 24-megapixel photo-like JPEG, for scale
//
// Each photo runs through three programs, each a fresh process measured by
// wait4 (peak resident size, ru_maxrss) and the wall clock:
//
//   make_slide  perlwing-photos --make-slide PHOTO --size 1920x1200
//   snapshot    perlwing-photos --snapshot at 1920 x 1080, 2 s in, with the
//               photo as the only one of a feed on a loopback nginx and a
//               fresh cache (the whole saver: loader, view, offscreen GL)
//   vipsthumbnail  vipsthumbnail PHOTO -s 2150x1434 (the slide's size)
//
// The counters: peak_MB, and ok = 1 when the program exited with status 0
// (for make_slide and vipsthumbnail: made the picture; a snapshot writes its
// frame with the waiting note when no slide came), 0 when it refused the
// photo. One iteration each: a run before the decode budget took minutes and
// gigabytes.
//
// A child's ru_maxrss starts from the peak of the process that spawned it
// (posix_spawn shares the parent's memory until the exec), so the photos are
// written by a child of their own and the bench itself stays small (about
// 10 MB). The feed names every photo "photo.jpg": the saver takes only
// .jpg, .jpeg and .png attachments, and the decoder goes by the content, as
// it must for a site that serves WebP under any name.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "../tests/platform/HostileImages.h"
#include "PWImageWriter.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "bench_scene.h"

namespace {

const std::string kDir = PW_BINARY_DIR "/bench-memory";
// PW_BENCH_SAVER names another build of the saver to measure (an older one,
// for before and after); its resources are found beside it as usual.
const std::string kSaver =
    getenv("PW_BENCH_SAVER") ? getenv("PW_BENCH_SAVER") : PW_BINARY_DIR "/bin/perlwing-photos";

const std::map<std::string, std::string> &photos() {
    static const std::map<std::string, std::string> files = {
        {"animated_webp", kDir + "/animated-16383.webp"},
        {"progressive_20000", kDir + "/progressive-20000.jpg"},
        {"progressive_40000", kDir + "/progressive-40000.jpg"},
        {"baseline_40000", kDir + "/baseline-40000.jpg"},
        {"photo_6000", kDir + "/photo-6000x4000.jpg"},
    };
    return files;
}

bool makeInputs() {
    std::filesystem::create_directories(kDir);
    const auto &p = photos();
    bool ok = true;
    if (!std::filesystem::exists(p.at("animated_webp")))
        ok &= hostile::writeAnimatedWebP(p.at("animated_webp"), 16383, 16383, 60,
                                         kDir + "/frame.webp");
    if (!std::filesystem::exists(p.at("progressive_20000")))
        ok &= hostile::writeFlatJPEG(p.at("progressive_20000"), 20000, 20000, 3, true);
    if (!std::filesystem::exists(p.at("progressive_40000")))
        ok &= hostile::writeFlatJPEG(p.at("progressive_40000"), 40000, 40000, 3, true);
    if (!std::filesystem::exists(p.at("baseline_40000")))
        ok &= hostile::writeFlatJPEG(p.at("baseline_40000"), 40000, 40000, 3, false);
    if (!std::filesystem::exists(p.at("photo_6000"))) {
        auto pixels = BenchScene(6000, 4000);
        std::string error;
        ok &= PWWriteImage(p.at("photo_6000"), pixels.data(), 6000, 4000, 6000 * 4, {}, &error);
    }
    return ok;
}

struct Run {
    int status = -1;  // exit status; -1 when not started or killed
    double peakMB = 0;
};

// Runs argv (argv[0] found on PATH) with the environment plus `extra`, its
// output discarded; the peak resident size from wait4.
Run runMeasured(std::vector<std::string> args, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> envStrings(extra);
    for (char **e = environ; *e; e++) envStrings.emplace_back(*e);
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    pid_t pid;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return run;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakMB = double(usage.ru_maxrss) / 1024;
    return run;
}

std::unique_ptr<NginxServer> &nginx() {
    static std::unique_ptr<NginxServer> server;
    return server;
}

void report(benchmark::State &state, const Run &run) {
    state.counters["peak_MB"] = run.peakMB;
    state.counters["ok"] = run.status == 0;
}

void BM_make_slide(benchmark::State &state, const std::string &photo) {
    Run run;
    for (auto _ : state) run = runMeasured({kSaver, "--make-slide", photo, "--size", "1920x1200"});
    report(state, run);
}

void BM_vipsthumbnail(benchmark::State &state, const std::string &photo) {
    Run run;
    for (auto _ : state)
        run = runMeasured(
            {"vipsthumbnail", photo, "-s", "2150x1434", "-o", kDir + "/vipsthumbnail.ppm"});
    report(state, run);
}

// The saver as the screen shows it: the photo is downloaded into a fresh
// cache and made into a slide by the loader while the view draws.
void BM_snapshot(benchmark::State &state, const std::string &photo) {
    nginx()->writeFile("planet.json",
                       R"({"name": "Bench", "articles": [{"id": "b0", "title": "Bird", )"
                       R"("created": 737199000, "attachments": ["photo.jpg"]}]})");
    // Copied, not read: the bench's own peak would count in its children's.
    std::filesystem::create_directories(nginx()->root() + "/b0");
    std::filesystem::copy_file(photo, nginx()->root() + "/b0/photo.jpg",
                               std::filesystem::copy_options::overwrite_existing);
    std::string feed = "http://127.0.0.1:" + std::to_string(nginx()->httpPort()) + "/planet.json";
    Run run;
    for (auto _ : state) {
        state.PauseTiming();
        TempDir home;
        state.ResumeTiming();
        run = runMeasured({kSaver, "--snapshot", home.file("shot.png"), "--size", "1920x1080",
                           "--at", "2", "--feed", feed},
                          {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.file("config"),
                           "XDG_CACHE_HOME=" + home.file("cache")});
    }
    report(state, run);
}

}  // namespace

int main(int argc, char **argv) {
    pid_t writer = fork();
    if (writer == 0) _exit(makeInputs() ? 0 : 1);
    int status = 1;
    if (writer < 0 || waitpid(writer, &status, 0) != writer || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        fprintf(stderr, "cannot write the photos into %s\n", kDir.c_str());
        return 1;
    }
    std::string certs = std::string(PW_SOURCE_DIR) + "/tests/support/make-test-certs.sh " +
                        PW_TEST_CERT_DIR + " >/dev/null";
    if (system(certs.c_str()) != 0) return 1;
    nginx() = std::make_unique<NginxServer>();
    if (!nginx()->ok()) {
        fprintf(stderr, "nginx: %s\n", nginx()->error().c_str());
        return 1;
    }
    using Row = void (*)(benchmark::State &, const std::string &);
    const std::pair<const char *, Row> rows[] = {
        {"make_slide/", BM_make_slide},
        {"snapshot/", BM_snapshot},
        {"vipsthumbnail/", BM_vipsthumbnail},
    };
    for (const auto &[name, path] : photos())
        for (const auto &[row, fn] : rows)
            benchmark::RegisterBenchmark((row + name).c_str(), fn, path)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nginx().reset();
    return 0;
}
