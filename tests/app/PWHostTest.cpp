// perlwing-photos in an X window, end to end under a virtual X server: the
// demo fetches its own site's photos and shows them with a caption, a window
// someone else made (XScreenSaver's way) is drawn in, the settings given on
// the command line hold for the run and are never stored, SIGTERM ends the
// show with status 0 within a second, and failures read as one line.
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

    Shot grab(Window window, int width, int height) {
        Shot shot;
        XSync(display_, False);
        XImage *image = XGetImage(display_, window, 0, 0, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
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
                 const std::function<bool(const Shot &)> &seen, bool *found) {
        auto start = Clock::now();
        Shot shot;
        *found = false;
        while (secondsSince(start) < seconds && saver.running()) {
            shot = grab(window, width, height);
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
    Saver saver({"--demo"}, home_.file("saver.log"));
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
    EXPECT_EQ(saver.terminate(5, &took), 0) << home_.read("saver.log");
    EXPECT_LT(took, 1.0);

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

    // A window the test makes, as XScreenSaver would: by option and by variable.
    static const struct {
        const char *how;
        bool variable;
    } kCases[] = {{"--window-id", false}, {"XSCREENSAVER_WINDOW", true}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.how);
        Window given =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 640, 400, 0, 0, 0);
        XMapWindow(display_, given);
        XSync(display_, False);
        char id[32];
        snprintf(id, sizeof id, "0x%lx", given);
        std::vector<std::string> args = {"--titles", "--seconds", "5", "--feed", site->feedURL()};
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
        EXPECT_EQ(saver.terminate(5, &took), 0) << home_.read("saver.log");
        EXPECT_LT(took, 1.0);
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
        {{},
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
