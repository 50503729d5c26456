// Slide making, side by side with the decoders it stands among.
//
// A 24-megapixel photo-like JPEG (6000 x 4000, smooth background, a bird of
// fine texture, sensor noise, 4:2:0 at quality 90) and a 3000 x 2000 PNG of
// the same scene are written once into the build tree. Then, in one run:
//
//   floor          libjpeg-turbo's half-scale decode of the JPEG (TurboJPEG
//                  API, output buffer reused: decoding work only)
//   make_slide     PWSlideFromFile for a 1920 x 1200 view: open, decode,
//                  scale, find the subject; the slide's 12 MB buffer is
//                  allocated each time, as the loader does
//   vips_thumbnail libvips's thumbnail in process, to memory
//   vipsthumbnail, convert -thumbnail with a size hint: the command lines
//   find_subject   subject finding alone on a finished slide
//   make_slide_png the 3000 x 2000 PNG for the same view (libvips path)
//   fresh_12mb     touching a newly mapped 12 MB buffer: what a slide's
//                  allocation costs when the memory is new to the process
//
// Every row is wall-clock time, five repetitions, the minimum reported beside
// the median (the machine is shared). After the rows, a child process makes
// one slide and reports its peak memory against the slide's own buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "PWImageReference.h"
#include "PWImageWriter.h"
#include "PWSlideMaker.h"
#include "PWSubject.h"
#include "bench_scene.h"

namespace {

const std::string kDir = PW_BINARY_DIR "/bench-slide";
const std::string kJPEG = kDir + "/photo-6000x4000-q90.jpg";
const std::string kPNG = kDir + "/photo-3000x2000.png";
constexpr int kViewW = 1920, kViewH = 1200;

void makeInputs() {
    std::filesystem::create_directories(kDir);
    std::string error;
    if (!std::filesystem::exists(kJPEG)) {
        auto pixels = BenchScene(6000, 4000);
        PWImageWriteOptions options;
        if (!PWWriteImage(kJPEG, pixels.data(), 6000, 4000, 6000 * 4, options, &error))
            fprintf(stderr, "%s\n", error.c_str());
    }
    if (!std::filesystem::exists(kPNG)) {
        auto pixels = BenchScene(3000, 2000);
        if (!PWWriteImage(kPNG, pixels.data(), 3000, 2000, 3000 * 4, {}, &error))
            fprintf(stderr, "%s\n", error.c_str());
    }
}

std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int runCommand(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_floor_turbojpeg_half(benchmark::State &state) {
    auto jpeg = readFile(kJPEG);
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    for (auto _ : state)
        if (!PWImageReference::turboDecode(jpeg, 4, &pixels, &w, &h))
            state.SkipWithError("decode failed");
    state.counters["width"] = w;
}

void BM_make_slide(benchmark::State &state) {
    std::string error;
    int width = 0;
    for (auto _ : state) {
        auto slide = PWSlideFromFile(kJPEG, kViewW, kViewH, 8192, &error);
        if (!slide) {
            state.SkipWithError(error.c_str());
            break;
        }
        width = slide->width;
    }
    state.counters["width"] = width;
}

void BM_vips_thumbnail(benchmark::State &state) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    for (auto _ : state)
        if (!PWImageReference::vipsThumbnail(kJPEG, 2150, 1434, &rgb, &w, &h))
            state.SkipWithError("libvips failed");
    state.counters["width"] = w;
}

void BM_vipsthumbnail_command(benchmark::State &state) {
    std::string out = kDir + "/vipsthumbnail.ppm";
    for (auto _ : state)
        if (runCommand({"vipsthumbnail", kJPEG, "-s", "2150x1434", "-o", out}) != 0)
            state.SkipWithError("vipsthumbnail failed");
}

void BM_convert_thumbnail(benchmark::State &state) {
    std::string out = kDir + "/convert.ppm";
    for (auto _ : state)
        if (runCommand({"convert", "-define", "jpeg:size=4300x2868", kJPEG, "-thumbnail",
                        "2150x1434", out}) != 0)
            state.SkipWithError("convert failed");
}

void BM_find_subject(benchmark::State &state) {
    std::string error;
    auto slide = PWSlideFromFile(kJPEG, kViewW, kViewH, 8192, &error);
    if (!slide) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        PWFocus f =
            PWFindSubject(slide->pixels.data(), slide->width, slide->height, slide->rowBytes);
        benchmark::DoNotOptimize(f);
    }
}

void BM_make_slide_png(benchmark::State &state) {
    std::string error;
    for (auto _ : state)
        if (!PWSlideFromFile(kPNG, kViewW, kViewH, 8192, &error))
            state.SkipWithError(error.c_str());
}

void BM_fresh_12mb(benchmark::State &state) {
    const size_t bytes = size_t(8608) * 1434;
    for (auto _ : state) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        memset(p, 0, bytes);
        benchmark::ClobberMemory();
        munmap(p, bytes);
    }
}

double minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

#define PW_SLIDE_BENCH(name, iterations)    \
    BENCHMARK(name)                         \
        ->Unit(benchmark::kMillisecond)     \
        ->UseRealTime()                     \
        ->Iterations(iterations)            \
        ->Repetitions(5)                    \
        ->ComputeStatistics("min", minimum) \
        ->ReportAggregatesOnly(true)

PW_SLIDE_BENCH(BM_floor_turbojpeg_half, 4);
PW_SLIDE_BENCH(BM_make_slide, 4);
PW_SLIDE_BENCH(BM_vips_thumbnail, 4);
PW_SLIDE_BENCH(BM_vipsthumbnail_command, 2);
PW_SLIDE_BENCH(BM_convert_thumbnail, 1);
PW_SLIDE_BENCH(BM_make_slide_png, 2);
BENCHMARK(BM_find_subject)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true);
PW_SLIDE_BENCH(BM_fresh_12mb, 10);

long statusKB(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    return -1;
}

// In a fresh process: start the decoder on a small file, then make one slide
// and compare the growth of the peak resident size with the slide's buffer.
int measurePeak() {
    std::string error;
    PWSlideFromFile(kPNG, 64, 64, 256, &error);  // libvips and its threads up
    // Reset the peak to the present size (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = statusKB("VmHWM:");
    long rss = statusKB("VmRSS:");
    auto slide = PWSlideFromFile(kJPEG, kViewW, kViewH, 8192, &error);
    if (!slide) return 1;
    long peak = statusKB("VmHWM:");
    double slideMB = double(slide->pixels.size()) / (1 << 20);
    double grewMB = double(peak - std::max(before, rss)) / 1024;
    printf(
        "peak memory making one slide: %.1f MB above the resident size before it, "
        "the slide's buffer %.1f MB: %.2f x\n",
        grewMB, slideMB, grewMB / slideMB);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    makeInputs();
    if (argc > 1 && strcmp(argv[1], "--peak") == 0) return measurePeak();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fflush(stdout);
    std::string self = "/proc/self/exe";
    return runCommand({self, "--peak"}) == 0 ? 0 : 1;
}
