// The whole saver under a virtual X server at 1920 x 1080 (and 3840 x 2160),
// against XScreenSaver's own GL slideshow hack (Debian's xscreensaver-gl)
// showing the same photographs at the same size, side by side in one run:
//   Show/perlwing-photos/<fps>/<height>
//                                --demo --fullscreen --debug --renderer gl
//                                for PW_SHOW_SECONDS
//                                (default 60): peak resident memory against
//                                three slides' pixels + 40 MB, with the peak of
//                                the process's own pages (peak_anon_MB: all but
//                                the shared libraries' code, of which Mesa's
//                                LLVM alone is some 55 MB), CPU seconds per
//                                shown minute (the program's and the X
//                                server's), the frame rate, and the frame gaps
//                                over 40 ms after the first slide, with and
//                                without a delivery to name them; CPU per frame
//                                drawn (the program's, its drawing threads',
//                                the server's) and the frame times' median and
//                                99th percentile; cores: the saver's and the X
//                                server's CPU seconds per second of show
//   Show/perlwing-photos-cpu/<fps>/<height>
//                                the same with --renderer cpu: the CPU renderer,
//                                its frames put into the window with MIT-SHM
//   Show/glslideshow/<fps>       --root with the mate-backgrounds folder as its
//                                image directory, the same duration per photo
//   Show/perlwing-photos-wayland/<fps>
//                                the same show on Wayland: the native host on
//                                headless sway (pixman), one output of 1920 x
//                                1080 on the overlay layer, the compositor's CPU
//                                in place of the X server's (xvfb_cpu_s_per_min)
//   WarmStart/<renderer>         (0: auto, which takes the CPU renderer over
//                                llvmpipe; 1: --renderer gl) start to the first photo on screen with the
//                                photo already cached (the frame that begins
//                                its fade, when the debug line of its delivery
//                                is written), over the time to make that one
//                                slide (--make-slide of the same file); and,
//                                as a figure to watch, start to the first
//                                frame where the fade from black shows at the
//                                centre of the screen
// <fps> is the frame interval asked for: 120 (1/120 s, the full-screen
// view; glslideshow --delay 8333) or 30 (--preview; --delay 33333); <height>
// is the screen's, 1080 or 2160.
// Nothing here paces to a display refresh: Xvfb has no swap control, so the
// GL programs draw as often as their interval allows, on Mesa's llvmpipe.
// The CPU renderer presents no faster than the monitor's refresh, which
// Xvfb does not report: 60 Hz.

#include <benchmark/benchmark.h>

// Xlib after the benchmark header; its macros (None, Bool) break templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PWDefaultsFile.h"
#include "PWDemoSite.h"
#include "PWModule.h"
#include "HeadlessCompositor.h"
#include "SaverProcess.h"
#include "TempDir.h"
#include "XvfbServer.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kSaver = PW_BINARY_DIR "/bin/perlwing-photos";
const std::string kHackDir = "/usr/libexec/xscreensaver";
// The screen of a row whose height is `height` (1080 or 2160), 16:9.
std::string screenFor(int64_t height) {
    return std::to_string(height * 16 / 9) + "x" + std::to_string(height) + "x24";
}
constexpr int kSecondsPerPhoto = 12;  // the saver's default; glslideshow is told the same

double showSeconds() {
    const char *s = getenv("PW_SHOW_SECONDS");
    return s && atof(s) > 0 ? atof(s) : 60;
}

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The child's exit status and the kernel's figures for it, after SIGTERM
// (and SIGKILL, should it not end within 5 s).
struct Ended {
    int status = -1;
    SaverProcess::Usage usage;
    double stopSeconds = 0;  // from SIGTERM to the exit, as waited for
};

Ended stop(SaverProcess &child) {
    Ended e;
    e.status = child.terminate(5, &e.stopSeconds);
    if (child.running()) {
        kill(child.pid(), SIGKILL);
        child.wait(5);
    }
    e.usage = child.usage();
    return e;
}

// Waits `seconds` while the process runs and returns the largest anonymous
// resident memory seen (RssAnon + RssShmem of /proc/PID/status, sampled every
// 20 ms), in 2^20 bytes.
double watchAnonMB(pid_t pid, double seconds) {
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    auto start = Clock::now();
    double peak = 0;
    while (since(start) < seconds) {
        std::ifstream in(status);
        double kB = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("RssAnon:", 0) == 0 || line.rfind("RssShmem:", 0) == 0)
                kB += atof(line.c_str() + line.find(':') + 1);
        peak = std::max(peak, kB / 1024);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return peak;
}

std::string readAll(const std::string &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// CPU seconds used so far by a running process, or by one of its threads
// given its /proc/PID/task/TID/stat.
double cpuOfStat(const std::string &path) {
    std::ifstream in(path);
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    if (stat.rfind(')') == std::string::npos) return 0;
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> f; i++) {
        if (i == 14) utime = atoll(f.c_str());
        if (i == 15) {
            stime = atoll(f.c_str());
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double cpuOf(pid_t pid) { return cpuOfStat("/proc/" + std::to_string(pid) + "/stat"); }

// The CPU that drawing frames costs, read while the process runs: its main
// thread (the view, the GL calls, the present) and llvmpipe's drawing
// threads; the loader, decoder and libvips threads are left out, since their
// work is per slide, not per frame.
double frameCpuOf(pid_t pid) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    double cpu = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(task, error)) {
        const std::string tid = entry.path().filename();
        const std::string comm = readAll(entry.path() / "comm");
        if (tid == std::to_string(pid) || comm.rfind("llvmpipe", 0) == 0)
            cpu += cpuOfStat(entry.path() / "stat");
    }
    return cpu;
}

// What the saver's debug lines say about one run.
struct DebugLog {
    double fps = 0;             // mean of the 10-second reports
    int slides = 0;             // slides made
    long largestSlide = 0;      // pixels of the largest slide
    int gapsNamedDelivery = 0;  // gaps over 40 ms after the first slide, "(a delivery)"
    int gapsOther = 0;          // the other gaps over 40 ms after the first slide
    double worstOtherMs = 0;
    double frameMedianMs = 0;  // median of the 10-second periods' medians
    double frameP99Ms = 0;     // the largest of their 99th percentiles
};

DebugLog readDebugLog(const std::string &text) {
    DebugLog d;
    std::istringstream lines(text);
    std::regex slide(R"(Perlwing Photos: (\d+)x(\d+)\b.*ready in)");  // with a title or without
    std::regex gap(R"(a frame took (\d+) ms \((.*)\))");
    std::regex rate(R"(([\d.]+) frames a second)");
    std::regex times(R"(frame times: median ([\d.]+) ms, 99th percentile ([\d.]+) ms)");
    double fpsSum = 0;
    int reports = 0;
    std::vector<double> medians;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, slide)) {
            d.slides++;
            d.largestSlide = std::max(d.largestSlide, std::stol(m[1]) * std::stol(m[2]));
        } else if (std::regex_search(line, m, gap) && d.slides > 0) {
            if (m[2] == "a delivery") {
                d.gapsNamedDelivery++;
            } else {
                d.gapsOther++;
                d.worstOtherMs = std::max(d.worstOtherMs, std::stod(m[1]));
            }
        } else if (std::regex_search(line, m, rate)) {
            fpsSum += std::stod(m[1]);
            reports++;
        } else if (std::regex_search(line, m, times)) {
            medians.push_back(std::stod(m[1]));
            d.frameP99Ms = std::max(d.frameP99Ms, std::stod(m[2]));
        }
    }
    d.fps = reports ? fpsSum / reports : 0;
    if (!medians.empty()) {
        std::sort(medians.begin(), medians.end());
        d.frameMedianMs = medians[medians.size() / 2];
    }
    return d;
}

// The run's environment: its own display, home, settings and caches.
struct Place {
    TempDir home;
    std::unique_ptr<XvfbServer> x;
    std::vector<std::string> env() const {
        return {"DISPLAY=" + x->display(), "HOME=" + home.path(),
                "XDG_CONFIG_HOME=" + home.file("config"), "XDG_CACHE_HOME=" + home.file("cache")};
    }
};

bool openPlace(Place *place, benchmark::State &state, int64_t height = 1080) {
    std::string error;
    place->x = XvfbServer::start(&error, screenFor(height));
    if (!place->x) state.SkipWithError(error.c_str());
    return bool(place->x);
}

// One show: the program spawned on the place's display for PW_SHOW_SECONDS,
// then stopped; its figures and the X server's CPU over the same time.
struct Shown {
    Ended ended;
    double wall = 0;      // seconds from the spawn to the end
    double anonMB = 0;    // the largest RssAnon + RssShmem seen
    double xcpu = 0;      // the X server's CPU seconds meanwhile
    double frameCpu = 0;  // CPU seconds of the threads that draw (frameCpuOf)
};

Shown show(pid_t server, const std::vector<std::string> &argv, const std::vector<std::string> &env,
           const std::string &log) {
    Shown shown;
    auto start = Clock::now();
    SaverProcess child(argv[0], {argv.begin() + 1, argv.end()}, log, env);
    double x0 = cpuOf(server);
    shown.anonMB = watchAnonMB(child.pid(), showSeconds());
    shown.xcpu = cpuOf(server) - x0;
    shown.frameCpu = frameCpuOf(child.pid());
    shown.ended = stop(child);
    shown.wall = since(start);
    return shown;
}

// The counters both programs have.
void report(benchmark::State &state, const Shown &shown) {
    state.SetIterationTime(shown.wall);
    state.counters["peak_MB"] = shown.ended.usage.peakMB;
    state.counters["peak_anon_MB"] = shown.anonMB;
    state.counters["cpu_s_per_min"] = shown.ended.usage.cpu * 60 / shown.wall;
    state.counters["xvfb_cpu_s_per_min"] = shown.xcpu * 60 / shown.wall;
    state.counters["stop_s"] = shown.ended.stopSeconds;
    state.counters["cores"] = (shown.ended.usage.cpu + shown.xcpu) / shown.wall;
}

// The saver's figures of one show, from its debug log.
void reportSaver(benchmark::State &state, const Shown &shown, const std::string &log) {
    DebugLog d = readDebugLog(readAll(log));
    if (shown.ended.status != 0 || d.slides == 0) {
        state.SkipWithError(("the saver failed: " + readAll(log).substr(0, 300)).c_str());
        return;
    }
    report(state, shown);
    state.counters["limit_MB"] = double(d.largestSlide) * 4 * 3 / (1 << 20) + 40;
    state.counters["fps"] = d.fps;
    state.counters["slides"] = d.slides;
    state.counters["gaps_delivery"] = d.gapsNamedDelivery;
    state.counters["gaps_other"] = d.gapsOther;
    state.counters["worst_other_ms"] = d.worstOtherMs;
    state.counters["frame_median_ms"] = d.frameMedianMs;
    state.counters["frame_p99_ms"] = d.frameP99Ms;
    // Per frame drawn: all the program's CPU, and that of the drawing threads
    // alone; the first includes the slides' decoding, which a slower frame
    // rate spreads over fewer frames.
    const double frames = d.fps * shown.wall;
    state.counters["cpu_ms_per_frame"] = frames > 0 ? shown.ended.usage.cpu * 1000 / frames : 0;
    state.counters["draw_cpu_ms_per_frame"] = frames > 0 ? shown.frameCpu * 1000 / frames : 0;
    state.counters["server_cpu_ms_per_frame"] = frames > 0 ? shown.xcpu * 1000 / frames : 0;
}

// The saver on X with the renderer named ("gl" or "cpu").
void showPerlwing(benchmark::State &state, const char *renderer) {
    const int fps = int(state.range(0));
    for (auto _ : state) {
        Place place;
        if (!openPlace(&place, state, state.range(1))) return;
        std::vector<std::string> argv = {kSaver,  "--demo",     "--fullscreen", "--debug",
                                         "--x11", "--renderer", renderer};
        if (fps == 30) argv.push_back("--preview");
        const std::string log = place.home.file("saver.log");
        reportSaver(state, show(place.x->pid(), argv, place.env(), log), log);
    }
}

void BM_ShowPerlwing(benchmark::State &state) { showPerlwing(state, "gl"); }
void BM_ShowPerlwingCPU(benchmark::State &state) { showPerlwing(state, "cpu"); }

void BM_ShowWayland(benchmark::State &state) {
    const int fps = int(state.range(0));
    for (auto _ : state) {
        TempDir home;
        std::string error;
        auto sway = HeadlessCompositor::start(HeadlessCompositor::Kind::kSway, 1, &error,
                                              "output HEADLESS-1 mode 1920x1080");
        if (!sway) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<std::string> argv = {kSaver, "--demo", "--debug", "--wayland"};
        if (fps == 30) argv.push_back("--preview");
        const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + sway->runtimeDir(),
                                              "WAYLAND_DISPLAY=" + sway->socket(),
                                              "DISPLAY=",
                                              "HOME=" + home.path(),
                                              "XDG_CONFIG_HOME=" + home.file("config"),
                                              "XDG_CACHE_HOME=" + home.file("cache")};
        const std::string log = home.file("saver.log");
        reportSaver(state, show(sway->pid(), argv, env, log), log);
    }
}

void BM_ShowGlslideshow(benchmark::State &state) {
    const int fps = int(state.range(0));
    const std::string hack = kHackDir + "/glslideshow";
    if (access(hack.c_str(), X_OK) != 0 ||
        access((kHackDir + "/xscreensaver-getimage-file").c_str(), X_OK) != 0) {
        state.SkipWithError("glslideshow needs the xscreensaver-gl and xscreensaver-data packages");
        return;
    }
    for (auto _ : state) {
        Place place;
        if (!openPlace(&place, state)) return;
        // Its images: the same photographs, from XScreenSaver's own settings.
        std::ofstream(place.home.file(".xscreensaver"))
            << "imageDirectory:\t" << PWDemoSite::kMatePhotos << "\n"
            << "chooseRandomImages:\tTrue\ngrabDesktopImages:\tFalse\ngrabVideoFrames:\tFalse\n";
        std::vector<std::string> env = place.env();
        env.push_back("PATH=" + kHackDir + ":" +
                      (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
        std::vector<std::string> argv = {hack,         "--root",
                                         "--delay",    fps == 30 ? "33333" : "8333",
                                         "--duration", std::to_string(kSecondsPerPhoto)};
        report(state, show(place.x->pid(), argv, env, place.home.file("hack.log")));
    }
}

// One warm start: seconds from the spawn until the saver logs the delivery
// of its first slide (the frame that begins its fade-in), and until the
// centre of the screen is no longer black; -1 for what does not happen
// within 30 s.
struct Start {
    double firstFrame = -1;
    double visible = -1;
};

// The saver is left running, for the caller to stop.
Start startOnce(Place &place, const std::vector<std::string> &args,
                std::unique_ptr<SaverProcess> *saver) {
    Start result;
    Display *d = XOpenDisplay(place.x->display().c_str());
    if (!d) return result;
    Window root = DefaultRootWindow(d);
    const std::string log = place.home.file("start.log");
    auto start = Clock::now();
    *saver = std::make_unique<SaverProcess>(kSaver, args, log, place.env());
    while (result.visible < 0 && since(start) < 30) {
        if (result.firstFrame < 0 && readAll(log).find("ready in") != std::string::npos)
            result.firstFrame = since(start);
        XImage *image = XGetImage(d, root, 952, 532, 16, 16, AllPlanes, ZPixmap);
        for (int y = 0; image && y < 16 && result.visible < 0; y++)
            for (int x = 0; x < 16 && result.visible < 0; x++)
                if ((XGetPixel(image, x, y) & 0xfcfcfc) != 0) result.visible = since(start);
        if (image) XDestroyImage(image);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(d);
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_WarmStart(benchmark::State &state) {
    const std::string photo = std::string(PWDemoSite::kMatePhotos) + "/LadyBird.jpg";
    if (access(photo.c_str(), R_OK) != 0) {
        state.SkipWithError("the mate-backgrounds package is missing");
        return;
    }
    for (auto _ : state) {
        Place place;
        if (!openPlace(&place, state)) return;
        // A site with that one photo, stored as the saver's feed.
        place.home.write("site/planet.json",
                         R"({"name": "Field Notes", "articles": [{"id": "ladybird",
            "title": "Seven-spot Ladybird", "created": 739531800, "attachments": ["LadyBird.jpg"]}]})");
        std::string error;
        auto site = PWDemoSite::start(place.home.file("site"), {PWDemoSite::kMatePhotos}, &error);
        if (!site) {
            state.SkipWithError(error.c_str());
            return;
        }
        setenv("XDG_CONFIG_HOME", place.home.file("config").c_str(), 1);
        PWDefaultsFile stored(PWModule::kDomain);
        stored.setString(site->feedURL(), "FeedURL");
        stored.synchronize();

        std::vector<std::string> args = {"--fullscreen", "--debug"};
        if (state.range(0) == 1) args.insert(args.end(), {"--renderer", "gl"});
        std::unique_ptr<SaverProcess> saver;
        startOnce(place, args, &saver);  // fills the cache
        stop(*saver);
        std::vector<double> firstFrames, visibles, makes;
        for (int i = 0; i < 5; i++) {
            Start s = startOnce(place, args, &saver);
            stop(*saver);
            firstFrames.push_back(s.firstFrame);
            visibles.push_back(s.visible);
            auto t = Clock::now();
            SaverProcess make(kSaver, {"--make-slide", photo, "--size", "1920x1080"},
                              place.home.file("make.log"), place.env());
            make.wait(60);
            makes.push_back(since(t));
        }
        double first = median(firstFrames), make = median(makes);
        if (first < 0) {
            state.SkipWithError("no slide was delivered within 30 s");
            return;
        }
        state.SetIterationTime(first);
        state.counters["start_to_photo_ms"] = first * 1000;
        state.counters["start_to_visible_ms"] = median(visibles) * 1000;
        state.counters["make_slide_ms"] = make * 1000;
        state.counters["ratio"] = first / make;
    }
}

}  // namespace

BENCHMARK(BM_ShowPerlwing)
    ->Name("Show/perlwing-photos")
    ->Args({120, 1080})
    ->Args({30, 1080})
    ->Args({120, 2160})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ShowPerlwingCPU)
    ->Name("Show/perlwing-photos-cpu")
    ->Args({120, 1080})
    ->Args({30, 1080})
    ->Args({120, 2160})
    ->Args({30, 2160})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ShowWayland)
    ->Name("Show/perlwing-photos-wayland")
    ->Arg(120)
    ->Arg(30)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ShowGlslideshow)
    ->Name("Show/glslideshow")
    ->Arg(120)
    ->Arg(30)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_WarmStart)
    ->Name("WarmStart")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
