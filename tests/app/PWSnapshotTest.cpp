// perlwing-photos --snapshot against a loopback site (nginx) of flat-colour
// photos: the real loader, the view and the offscreen context together, in
// simulated time. And the ways a snapshot refuses to run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PWImageDecoder.h"
#include "PWImageWriter.h"
#include "PWShowTimings.h"
#include "ScopedEnv.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace {

using Colour = std::array<int, 3>;  // blue, green, red

constexpr int kW = 160, kH = 100;

ToolRun run(const std::vector<std::string> &args) {
    return runTool(PW_BINARY_DIR "/bin/perlwing-photos", args);
}

// Settings, cache and home in a folder of the test's own.
class Snapshot : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(home.path().empty());
        env.emplace_back(std::make_unique<ScopedEnv>("HOME", home.path().c_str()));
        env.emplace_back(
            std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", home.file("config").c_str()));
        env.emplace_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", home.file("cache").c_str()));
        // The saver makes its own cache folder but not the folder above it;
        // OpenGL's shader cache would make it, the CPU renderer does not.
        mkdir(home.file("cache").c_str(), 0755);
        // In a sanitizer build the program draws captions with Pango, whose
        // fontconfig caches live until exit.
        env.emplace_back(std::make_unique<ScopedEnv>(
            "LSAN_OPTIONS", "suppressions=" PW_SOURCE_DIR "/tests/lsan.supp"));
    }

    // The frame at `at` seconds: the colour at the top middle of the picture
    // (away from the caption band and the note).
    Colour shot(const std::string &feed, double at) {
        std::string out = home.file("shot.png");
        ToolRun r = run({"--snapshot", out, "--size", std::to_string(kW) + "x" + std::to_string(kH),
                         "--at", std::to_string(at), "--feed", feed, "--seed", "7"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string error;
        auto decoder = PWImageDecoder::open(out, &error);
        if (!decoder) {
            ADD_FAILURE() << "no picture at " << at << " s: " << error;
            return {-1, -1, -1};
        }
        EXPECT_EQ(decoder->header().width, kW);
        EXPECT_EQ(decoder->header().height, kH);
        std::vector<uint8_t> p(size_t(kW) * kH * 4);
        EXPECT_TRUE(decoder->decode({p.data(), kW, kH, kW * 4}, &error)) << error;
        const uint8_t *q = &p[(size_t(kH / 5) * kW + kW / 2) * 4];
        return {q[0], q[1], q[2]};
    }

    TempDir home;
    std::vector<std::unique_ptr<ScopedEnv>> env;  // put back when the test ends
};

// A site of two articles with one flat photo each.
void makeSite(const NginxServer &site, const Colour &a, const Colour &b) {
    site.writeFile(
        "planet.json",
        R"({"name": "Test Site", "articles": [)"
        R"({"id": "heron", "title": "Grey Heron", "created": 737199000, "attachments": ["heron.png"]},)"
        R"({"id": "owl", "title": "Tawny Owl", "created": 731064600, "attachments": ["owl.png"]}]})");
    for (auto [name, c] : {std::pair{"heron/heron.png", a}, {"owl/owl.png", b}}) {
        int w = 320, h = 200;
        std::vector<uint8_t> px(size_t(w) * h * 4);
        for (size_t i = 0; i < px.size(); i += 4)
            px[i] = uint8_t(c[0]), px[i + 1] = uint8_t(c[1]), px[i + 2] = uint8_t(c[2]),
            px[i + 3] = 255;
        std::string error, path = site.root() + "/" + name;
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
        ASSERT_TRUE(PWWriteImage(path, px.data(), w, h, w * 4, {}, &error)) << error;
    }
}

bool near(const Colour &a, const Colour &b) {
    for (int i = 0; i < 3; i++)
        if (std::abs(a[i] - b[i]) > 2) return false;
    return true;
}

Colour scaled(const Colour &c, double f) {
    return {int(c[0] * f + 0.5), int(c[1] * f + 0.5), int(c[2] * f + 0.5)};
}

void expectNear(const Colour &got, const std::array<double, 3> &want, const std::string &what) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], 2.5) << what << ", channel " << i;
}

// Black at the start, half the first photo halfway through its first fade
// (1.75 s), all of it at the fade's end (3.5 s); the second photo half in
// halfway through its fade, which begins when the first has been held
// ("Seconds" 12: at 13 s); and with the site gone the cached photo still
// shows.
TEST_F(Snapshot, FadesInTheSitesPhotosAndShowsThemFromTheCacheOffline) {
    const Colour red = {20, 30, 220}, blue = {200, 60, 10};
    std::string feed;
    {
        NginxServer site;
        ASSERT_TRUE(site.ok()) << site.error();
        makeSite(site, red, blue);
        feed = "http://127.0.0.1:" + std::to_string(site.httpPort()) + "/planet.json";

        // Which photo comes first is the loader's choice, and the recent list
        // it keeps in the cache changes it from one run to the next.
        expectNear(shot(feed, 0), {0, 0, 0}, "at 0 s");
        Colour half = shot(feed, kPWFirstFadeSeconds / 2);
        EXPECT_TRUE(near(half, scaled(red, 0.5)) || near(half, scaled(blue, 0.5)))
            << half[0] << " " << half[1] << " " << half[2];
        Colour full = shot(feed, kPWFirstFadeSeconds);
        EXPECT_TRUE(near(full, red) || near(full, blue))
            << full[0] << " " << full[1] << " " << full[2];
        // Half of each, whichever came first.
        const double secondFade = kPWFirstFadeSeconds + (12 - kPWFadeOverBaseSeconds);
        expectNear(shot(feed, secondFade + kPWFadeOverBaseSeconds / 2),
                   {(red[0] + blue[0]) / 2.0, (red[1] + blue[1]) / 2.0, (red[2] + blue[2]) / 2.0},
                   "at 14.25 s");
    }
    // The site is gone: the feed and the photos come from the cache.
    Colour offline = shot(feed, kPWFirstFadeSeconds);
    EXPECT_TRUE(near(offline, red) || near(offline, blue))
        << offline[0] << " " << offline[1] << " " << offline[2];
}

// Refusals: one line on standard error, status 1 and no file.
TEST_F(Snapshot, RefusesWithOneLineAndNoFile) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *variable, *value;  // set for this run only
        const char *line;
    };
    std::string out = home.file("refused.png");
    const std::vector<Case> kCases = {
        {"bad size",
         {"--snapshot", out, "--size", "0x100", "--at", "1"},
         nullptr,
         nullptr,
         "perlwing-photos: --size needs WIDTHxHEIGHT in pixels, for example 1920x1200\n"},
        {"size not a size",
         {"--snapshot", out, "--size", "big", "--at", "1"},
         nullptr,
         nullptr,
         "perlwing-photos: --size needs WIDTHxHEIGHT in pixels, for example 1920x1200\n"},
        {"unwritable file",
         {"--snapshot", home.file("no/such/folder.png"), "--size", "64x40", "--at", "1"},
         nullptr,
         nullptr,
         nullptr},
        {"no EGL for --renderer gl",
         {"--snapshot", out, "--size", "64x40", "--at", "1", "--renderer", "gl"},
         "__EGL_VENDOR_LIBRARY_FILENAMES",
         "/nonexistent.json",
         nullptr},
        {"no rectangle textures",
         {"--snapshot", out, "--size", "64x40", "--at", "1", "--renderer", "gl"},
         "MESA_EXTENSION_OVERRIDE",
         "-GL_ARB_texture_rectangle -GL_NV_texture_rectangle",
         "Perlwing Photos: this renderer has no rectangle textures\n"},
    };
    for (const Case &c : kCases) {
        std::optional<ScopedEnv> variable;
        if (c.variable) variable.emplace(c.variable, c.value);
        ToolRun r = run(c.args);
        variable.reset();
        EXPECT_EQ(r.status, 1) << c.name;
        if (c.line)
            EXPECT_EQ(r.err, c.line) << c.name;
        else
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_EQ(
            r.err.rfind("perlwing-photos: ", 0) == 0 || r.err.rfind("Perlwing Photos: ", 0) == 0,
            true)
            << c.name << ": " << r.err;
        struct stat st;
        EXPECT_NE(stat(out.c_str(), &st), 0) << c.name << ": a file was left";
    }
}

// The CPU renderer draws what the GL renderer draws: the demo site's photos
// at fixed times and one seed, each run from an empty cache so both see the
// same photos, and a dead feed for the waiting note. The mean difference is
// at most 2 levels a channel.
TEST_F(Snapshot, TheCPURendererDrawsWhatOpenGLDraws) {
    constexpr int kWide = 320, kTall = 200;
    static const struct {
        const char *what;
        double at;
        bool note;  // a feed that cannot be read, for the waiting note
    } kScenes[] = {
        {"the first fade", kPWFirstFadeSeconds / 2, false},
        {"a hold with the caption", 8, false},
        {"a fade over a slide", 13 + kPWFadeOverBaseSeconds / 2, false},
        {"the waiting note", 6, true},
    };
    int runs = 0;
    auto picture = [&](const char *renderer, const auto &scene) {
        std::string out = home.file("compare.png");
        // A cache of its own: the recent list would change the photos' order.
        std::string cacheHome = home.file("cache" + std::to_string(runs++));
        mkdir(cacheHome.c_str(), 0755);
        ScopedEnv cache("XDG_CACHE_HOME", cacheHome.c_str());
        std::vector<std::string> args = {
            "--snapshot", out,
            "--size",     std::to_string(kWide) + "x" + std::to_string(kTall),
            "--at",       std::to_string(scene.at),
            "--seed",     "11",
            "--renderer", renderer};
        if (scene.note) {
            args.insert(args.end(), {"--feed", "http://127.0.0.1:1/planet.json"});
        } else {
            args.push_back("--demo");
        }
        ToolRun r = run(args);
        EXPECT_EQ(r.status, 0) << renderer << ", " << scene.what << ": " << r.err;
        std::vector<uint8_t> p(size_t(kWide) * kTall * 4);
        std::string error;
        auto decoder = PWImageDecoder::open(out, &error);
        if (!decoder || !decoder->decode({p.data(), kWide, kTall, kWide * 4}, &error))
            ADD_FAILURE() << renderer << ", " << scene.what << ": " << error;
        return p;
    };
    for (const auto &scene : kScenes) {
        std::vector<uint8_t> gl = picture("gl", scene), cpu = picture("cpu", scene);
        double mean[3] = {0, 0, 0};
        int largest = 0, lit = 0;
        for (size_t i = 0; i < gl.size(); i += 4) {
            lit += gl[i] + gl[i + 1] + gl[i + 2] > 30;
            for (int c = 0; c < 3; c++) {
                int d = std::abs(int(gl[i + c]) - int(cpu[i + c]));
                mean[c] += d;
                largest = std::max(largest, d);
            }
        }
        for (double &m : mean) m /= double(kWide) * kTall;
        printf("%s: mean difference %.2f %.2f %.2f, largest %d\n", scene.what, mean[0], mean[1],
               mean[2], largest);
        EXPECT_GT(lit, 100) << scene.what << ": the scene shows something";
        for (double m : mean) EXPECT_LE(m, 2.0) << scene.what;
    }
}

// --renderer auto with no EGL at all draws on the CPU.
TEST_F(Snapshot, WithoutEGLTheAutomaticChoiceDrawsOnTheCPU) {
    std::string out = home.file("no-egl.png");
    ScopedEnv noEGL("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent.json");
    ToolRun r = run({"--snapshot", out, "--size", "64x40", "--at", "1", "--debug"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Perlwing Photos: the CPU renderer: no OpenGL: "), std::string::npos)
        << r.err;
    struct stat st;
    EXPECT_EQ(stat(out.c_str(), &st), 0);
}

}  // namespace
