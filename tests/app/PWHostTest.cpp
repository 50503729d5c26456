// perlwing-photos in an X window, end to end under a virtual X server: the
// demo fetches its own site's photos and shows them with a caption, a window
// someone else made (XScreenSaver's way) is drawn in by either renderer, the
// automatic choice of renderer takes the CPU over software OpenGL and over
// no OpenGL, the settings given on the command line hold for the run and are
// never stored, SIGTERM ends the show with status 0, and failures read as
// one line.
//
// The program is the one built beside this test; every wait has a deadline.
// GoogleTest comes before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PWDefaultsFile.h"
#include "PWDemoSite.h"
#include "PWFeedFolder.h"
#include "PWImageWriter.h"
#include "PWModule.h"
#include "SaverProcess.h"
#include "ScopedEnv.h"
#include "Shot.h"
#include "TempDir.h"
#include "ToolRun.h"
#include "XvfbServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kProgram = PW_BINARY_DIR "/bin/perlwing-photos";
// How long a saver may take to exit before the test counts it as hung. The
// status tells the rest: 0 only when the loop saw the signal and left by the
// normal way out (the default action would end it by the signal).
constexpr double kExitSeconds = 30;

// The saver built beside this test.
class Saver : public SaverProcess {
public:
    Saver(const std::vector<std::string> &args, const std::string &log)
        : SaverProcess(kProgram, args, log) {}
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class PWHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(home_.path().empty());
        std::string error;
        server_ = XvfbServer::start(&error, "1280x1024x24");
        ASSERT_TRUE(server_) << error;
        display_ = XOpenDisplay(server_->display().c_str());
        ASSERT_TRUE(display_);
        displayEnv_.emplace("DISPLAY", server_->display().c_str());
        useSaverHome(home_);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

    // A shot of the window, on the fixture's display or the one given.
    Shot grab(Window window, int width, int height, Display *display = nullptr) {
        Shot shot;
        if (!display) display = display_;
        XSync(display, False);
        XImage *image =
            XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return shot;
        shot.width = width;
        shot.height = height;
        shot.pixels.resize(size_t(width) * height);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                shot.pixels[size_t(y) * width + x] = uint32_t(XGetPixel(image, x, y) & 0xffffff);
        XDestroyImage(image);
        return shot;
    }

    // Grabs every half second until seen() accepts a shot or `seconds` have
    // passed; the last shot.
    Shot waitFor(Window window, int width, int height, double seconds, Saver &saver,
                 const std::function<bool(const Shot &)> &seen, bool *found,
                 Display *display = nullptr) {
        auto start = Clock::now();
        Shot shot;
        *found = false;
        while (secondsSince(start) < seconds && saver.running()) {
            shot = grab(window, width, height, display);
            if (!shot.pixels.empty() && seen(shot)) {
                *found = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return shot;
    }

    // A site on loopback whose one article has a flat grey photo, and the
    // stored settings pointing at it with titles off.
    std::unique_ptr<PWDemoSite> greySite() {
        home_.write("site/planet.json",
                    R"({"name": "Test Notes", "articles": [{"id": "grey", "title": "Grey Bird",
                        "created": 737199000, "attachments": ["grey.jpg"]}]})");
        std::vector<uint8_t> pixels(size_t(1600) * 1000 * 4, 128);
        fs::create_directories(home_.file("site/photos"));
        std::string error;
        EXPECT_TRUE(PWWriteImage(home_.file("site/photos/grey.jpg"), pixels.data(), 1600, 1000,
                                 1600 * 4, {}, &error))
            << error;
        auto site = PWDemoSite::start(home_.file("site"), {home_.file("site/photos")}, &error);
        EXPECT_TRUE(site) << error;
        if (!site) return site;
        PWDefaultsFile stored(PWModule::kDomain);
        EXPECT_EQ(stored.path(), home_.file(settingsFile()));
        stored.setString(site->feedURL(), "FeedURL");
        stored.setBool(false, "ShowTitles");
        EXPECT_TRUE(stored.synchronize());
        return site;
    }

    // The stored settings file, relative to the test's home folder.
    static std::string settingsFile() {
        return std::string("config/perlwing-photos/") + PWModule::kDomain + ".plist";
    }

    TempDir home_;
    std::unique_ptr<XvfbServer> server_;
    std::optional<ScopedEnv> displayEnv_;  // DISPLAY names server_ during the test
    Display *display_ = nullptr;
};

}  // namespace

TEST_F(PWHostTest, DemoShowsAPhotoWithItsCaptionAndStopsOnSIGTERM) {
    Saver saver({"--demo", "--renderer", "cpu"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    // The window is 1280 x 800 at the top left of a screen without a window
    // manager. A photo is many colours; its caption is white text in the
    // band at the lower left (5.5 % in, 7 % up).
    bool found = false;
    Shot shot = waitFor(
        DefaultRootWindow(display_), 1280, 800, 30, saver,
        [](const Shot &s) { return s.colours() > 300 && s.whiteIn(60, 650, 640, 760) > 150; },
        &found);
    EXPECT_TRUE(found) << "no photo with a caption within 30 s; colours " << shot.colours()
                       << ", caption pixels "
                       << (shot.pixels.empty() ? -1 : shot.whiteIn(60, 650, 640, 760)) << "\n"
                       << home_.read("saver.log");

    double took = 0;
    EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");

    // The demo fetched into its own cache folder, whole files only, and
    // stored no settings.
    const std::string cache =
        home_.file("cache/Perlwing Photos Demo/" + PWFeedFolderName(PWDemoSite::kCacheFeed, 0));
    EXPECT_TRUE(fs::is_regular_file(cache + "/planet.json"));
    int photos = 0;
    for (const auto &entry : fs::directory_iterator(cache + "/photos")) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".")) continue;  // a download under way when the signal came
        std::string source =
            name == "kingfisher-at-the-weir-kingfisher.jpg"
                ? PW_SOURCE_DIR "/resources/demo/photos/kingfisher.jpg"
                : std::string(PWDemoSite::kMatePhotos) + "/" + name.substr(name.rfind('-') + 1);
        EXPECT_EQ(fs::file_size(entry.path()), fs::file_size(source)) << name;
        photos++;
    }
    EXPECT_GE(photos, 1);
    EXPECT_FALSE(fs::exists(home_.file("cache/Perlwing Photos")));
    EXPECT_FALSE(fs::exists(home_.file(settingsFile())));
}

TEST_F(PWHostTest, DrawsInAGivenWindowWithTheRunsSettings) {
    auto site = greySite();
    ASSERT_TRUE(site);
    {
        // The stored feed leads nowhere: the run's --feed is the site's.
        PWDefaultsFile stored(PWModule::kDomain);
        stored.setString("http://127.0.0.1:9/planet.json", "FeedURL");
        ASSERT_TRUE(stored.synchronize());
    }
    const std::string before = home_.read(settingsFile());
    ASSERT_FALSE(before.empty());

    // A window the test makes, as XScreenSaver would: by option and by
    // variable; drawn with OpenGL, and with the CPU into the window's own
    // visual.
    static const struct {
        const char *how;
        bool variable;
        const char *renderer;
    } kCases[] = {{"--window-id", false, "gl"},
                  {"XSCREENSAVER_WINDOW", true, "gl"},
                  {"XSCREENSAVER_WINDOW", true, "cpu"}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.how) + ", --renderer " + c.renderer);
        Window given =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 640, 400, 0, 0, 0);
        XMapWindow(display_, given);
        XSync(display_, False);
        char id[32];
        snprintf(id, sizeof id, "0x%lx", given);
        std::vector<std::string> args = {"--titles",      "--seconds",  "5",       "--feed",
                                         site->feedURL(), "--renderer", c.renderer};
        std::optional<ScopedEnv> variable;
        if (c.variable) {
            variable.emplace("XSCREENSAVER_WINDOW", id);
            args.push_back("--root");  // XScreenSaver's config says --root; its window wins
        } else {
            args.insert(args.begin(), {"--window-id", id});
        }
        Saver saver(args, home_.file("saver.log"));
        variable.reset();
        ASSERT_TRUE(saver.started());

        // The grey photo fills the window; the caption band darkens its
        // bottom edge and carries white text, although the stored setting
        // says no titles.
        bool found = false;
        Shot shot = waitFor(
            given, 640, 400, 30, saver,
            [](const Shot &s) {
                double middle = s.meanLuma(280, 150, 360, 200),
                       bottom = s.meanLuma(300, 392, 640, 400);
                return middle > 115 && middle < 140 && bottom < middle - 12 &&
                       s.whiteIn(30, 320, 320, 380) > 40;
            },
            &found);
        EXPECT_TRUE(found) << "middle "
                           << (shot.pixels.empty() ? -1 : shot.meanLuma(280, 150, 360, 200))
                           << ", bottom "
                           << (shot.pixels.empty() ? -1 : shot.meanLuma(300, 392, 640, 400)) << "\n"
                           << home_.read("saver.log");
        double took = 0;
        EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");
        XDestroyWindow(display_, given);
    }
    // The run's --titles, --seconds and --feed were never stored.
    EXPECT_EQ(home_.read(settingsFile()), before);
}

TEST_F(PWHostTest, FailuresPrintOneLineAndExitOne) {
    static const struct {
        std::vector<std::string> args;
        const char *variable, *value;  // set for the run; value nullptr = unset
        const char *line;
    } kCases[] = {
        {{},
         "DISPLAY",
         nullptr,
         "perlwing-photos: cannot open the X display (DISPLAY is not set)\n"},
        {{}, "DISPLAY", ":4099", "perlwing-photos: cannot open the X display :4099\n"},
        {{"--window-id", "0x5eed"},
         "XSCREENSAVER_WINDOW",
         nullptr,
         "perlwing-photos: no window 0x5eed on the X display\n"},
        {{"--root"},
         "XSCREENSAVER_WINDOW",
         "window",
         "perlwing-photos: XSCREENSAVER_WINDOW is not a window id: window\n"},
        {{"--renderer", "gl"},
         "MESA_EXTENSION_OVERRIDE",
         "-GL_ARB_texture_rectangle -GL_EXT_texture_rectangle -GL_NV_texture_rectangle",
         "Perlwing Photos: this renderer has no rectangle textures\n"},
    };
    for (const auto &c : kCases) {
        std::optional<ScopedEnv> variable(std::in_place, c.variable, c.value);
        ToolRun r = runTool(kProgram, c.args);
        variable.reset();
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.err, c.line);
    }
}

// xfce4-screensaver on Wayland passes an embedding token in
// XSCREENSAVER_WINDOW, not an X window id: one line and status 1 on X, on
// Wayland and on neither, never a crash or a wait.
TEST_F(PWHostTest, AnEmbeddingTokenInXScreenSaverWindowIsOneLine) {
    const std::string kLong(100, 'f');
    static const struct {
        const char *token;
        const char *shown;
    } kTokens[] = {
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
        {"0x3f2504e04f8911d39a0c0305e82c3301", "0x3f2504e04f8911d39a0c0305e82c3301"},
        {"4294967296", "4294967296"},  // one past the largest X id
        {"tok\nen\x1b", "tok?en?"},
    };
    static const struct {
        bool x, wayland;  // DISPLAY, WAYLAND_DISPLAY set
    } kDesktops[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    ScopedEnv runtime("XDG_RUNTIME_DIR", home_.path().c_str());
    for (const auto &d : kDesktops) {
        std::optional<ScopedEnv> x;
        if (!d.x) x.emplace("DISPLAY", nullptr);
        ScopedEnv wayland("WAYLAND_DISPLAY", d.wayland ? "wayland-none" : nullptr);
        std::vector<std::pair<std::string, std::string>> tokens;
        for (const auto &t : kTokens) tokens.emplace_back(t.token, t.shown);
        tokens.emplace_back(kLong, kLong.substr(0, 64) + "...");
        for (const auto &[token, shown] : tokens) {
            SCOPED_TRACE(token + (d.x ? " with X" : "") + (d.wayland ? " with Wayland" : ""));
            ScopedEnv variable("XSCREENSAVER_WINDOW", token.c_str());
            ToolRun r = runTool(kProgram, {});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err,
                      "perlwing-photos: XSCREENSAVER_WINDOW is not a window id: " + shown + "\n");
        }
    }
}

// --renderer auto takes the CPU renderer where OpenGL would be drawn in
// software (this X server has no direct rendering: Mesa's llvmpipe) or is
// not there at all, and shows the photos; --renderer gl is obeyed, and
// without GLX fails as it always has. --debug names the choice in one line.
TEST_F(PWHostTest, TheRendererIsChosenAndNamed) {
    static const struct {
        bool glx;  // the X server has the GLX extension
        const char *renderer;
        const char *line;  // the start of the debug line, or the failure's line
        bool shows;        // a photo appears; else the saver exits 1
    } kCases[] = {
        {true, "auto",
         "Perlwing Photos: the CPU renderer: OpenGL would be software (no direct rendering on "
         "the X display), ",
         true},
        {true, "gl", "Perlwing Photos: the GL renderer: as --renderer asks\n", true},
        {false, "auto",
         "Perlwing Photos: the CPU renderer: no OpenGL: the X display has no GLX extension, ",
         true},
        {false, "gl", "perlwing-photos: the X display has no GLX extension\n", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.glx ? "GLX, " : "no GLX, ") + "--renderer " + c.renderer);
        std::string error;
        auto server =
            c.glx ? nullptr : XvfbServer::start(&error, "1280x1024x24", {"-extension", "GLX"});
        if (!c.glx) {
            ASSERT_TRUE(server) << error;
        }
        Display *display = c.glx ? display_ : XOpenDisplay(server->display().c_str());
        ASSERT_TRUE(display);
        std::optional<ScopedEnv> variable;
        if (!c.glx) variable.emplace("DISPLAY", server->display().c_str());

        const std::string log = std::string("saver-") + c.renderer + ".log";
        Saver saver({"--demo", "--debug", "--renderer", c.renderer}, home_.file(log));
        variable.reset();
        ASSERT_TRUE(saver.started());
        if (c.shows) {
            bool found = false;
            waitFor(
                DefaultRootWindow(display), 1280, 800, 30, saver,
                [](const Shot &s) { return s.colours() > 300; }, &found, display);
            EXPECT_TRUE(found) << "no photo within 30 s\n" << home_.read(log);
            double took = 0;
            EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read(log);
        } else {
            EXPECT_EQ(saver.wait(30), 1) << home_.read(log);
        }
        EXPECT_NE(home_.read(log).find(c.line), std::string::npos) << home_.read(log);
        if (!c.glx) XCloseDisplay(display);
    }
}
