// perlwing-photos on Wayland, end to end under headless compositors: on
// sway's outputs the demo shows a photo with its caption on each, on the
// overlay layer or (--background) the background one; an output made later
// gets a view of its own, and one unplugged loses its own; at scale 2 the
// drawable has twice the logical size, and at a fractional scale the buffer
// is in device pixels; a hidden surface gets no frames; SIGTERM ends the show
// with status 0 within a second, and so does the compositor's end, with one
// line. Under weston, which has no layer shell, each output gets a
// fullscreen toplevel. Failures read as one line. The fractional scale and
// the hidden surface come from a compositor of the test's own
// (FakeCompositor), since Debian's cannot show them.
//
// Every wait has a deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "FakeCompositor.h"
#include "HeadlessCompositor.h"
#include "PWImageDecoder.h"
#include "SaverProcess.h"
#include "ScopedEnv.h"
#include "Shot.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kProgram = PW_BINARY_DIR "/bin/perlwing-photos";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A PNG as a Shot; empty when it cannot be read.
Shot readShot(const std::string &png) {
    Shot shot;
    std::string error;
    auto decoder = PWImageDecoder::open(png, &error);
    if (!decoder) return shot;
    int w = decoder->header().width, h = decoder->header().height;
    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    if (!decoder->decode(PWPixelTarget{bytes.data(), w, h, w * 4}, &error)) return shot;
    shot.width = w;
    shot.height = h;
    shot.pixels.resize(size_t(w) * h);
    for (size_t i = 0; i < shot.pixels.size(); i++) {
        const uint8_t *p = &bytes[i * 4];  // blue, green, red, alpha
        shot.pixels[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    return shot;
}

// A photo (many colours) with caption text in the band at the lower left.
bool showsAPhotoWithACaption(const Shot &s) {
    return s.colours() > 300 &&
           s.whiteIn(s.width / 20, s.height * 4 / 5, s.width / 2, s.height) > 100;
}

class PWWaylandHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(home_.path().empty());
        useSaverHome(home_);
    }

    std::unique_ptr<HeadlessCompositor> compositor(HeadlessCompositor::Kind kind, int outputs,
                                                   const std::string &config = "") {
        std::string error;
        auto c = HeadlessCompositor::start(kind, outputs, &error, config);
        EXPECT_TRUE(c) << error;
        if (c) c->becomeTheDisplay();
        return c;
    }

    // The tests' own compositor at a preferred scale (in 120ths), as the
    // display of the savers started after it.
    std::unique_ptr<FakeCompositor> fakeCompositor(int scale120) {
        std::string error;
        auto c = FakeCompositor::start(scale120, &error);
        EXPECT_TRUE(c) << error;
        if (c) c->becomeTheDisplay();
        return c;
    }

    // Screenshots of output every half second until seen() accepts one or
    // `seconds` pass (or the saver ends); whether one was accepted.
    bool waitForShot(const HeadlessCompositor &c, const std::string &output, SaverProcess &saver,
                     double seconds, const std::function<bool(const Shot &)> &seen) {
        auto start = Clock::now();
        const std::string png = home_.file("shot-" + output + ".png");
        while (secondsSince(start) < seconds && saver.running()) {
            if (c.screenshot(output, png) && seen(readShot(png))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return false;
    }

    // Waits until the saver's log holds a line matching pattern.
    bool waitForLog(const std::string &pattern, SaverProcess &saver, double seconds) {
        auto start = Clock::now();
        std::regex line(pattern);
        while (secondsSince(start) < seconds) {
            if (std::regex_search(home_.read("saver.log"), line)) return true;
            if (!saver.running()) return std::regex_search(home_.read("saver.log"), line);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    TempDir home_;
};

TEST_F(PWWaylandHostTest, TheDemoCoversEveryOutputAndNewOnesAndStopsOnSIGTERM) {
    auto sway = compositor(HeadlessCompositor::Kind::kSway, 2);
    ASSERT_TRUE(sway);
    SaverProcess saver(kProgram, {"--demo", "--debug"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    for (const char *output : {"HEADLESS-1", "HEADLESS-2"}) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(waitForShot(*sway, output, saver, 40, showsAPhotoWithACaption))
            << home_.read("saver.log");
    }
    EXPECT_TRUE(waitForLog(
        "HEADLESS-1: 1280x720 pixels, 1280x720 at scale 1.00 with the layer shell", saver, 1))
        << home_.read("saver.log");

    // An output plugged in later gets a view of its own.
    ASSERT_EQ(sway->swaymsg({"create_output"}), 0);
    EXPECT_TRUE(waitForLog("HEADLESS-3: \\d+x\\d+ pixels", saver, 10)) << home_.read("saver.log");
    EXPECT_TRUE(waitForShot(*sway, "HEADLESS-3", saver, 40, showsAPhotoWithACaption))
        << home_.read("saver.log");

    double took = 0;
    EXPECT_EQ(saver.terminate(5, &took), 0) << home_.read("saver.log");
    EXPECT_LT(took, 1.0);
}

// An output unplugged loses its view and the show goes on on the others.
// Headless outputs cannot be unplugged; those of a sway inside sway are
// windows of the outer one, and closing one unplugs its output.
TEST_F(PWWaylandHostTest, AnUnpluggedOutputLosesItsViewAndTheShowGoesOn) {
    auto outer = compositor(HeadlessCompositor::Kind::kSway, 1);
    ASSERT_TRUE(outer);
    std::string error;
    auto sway = HeadlessCompositor::startInside(*outer, 2, &error);
    ASSERT_TRUE(sway) << error;
    sway->becomeTheDisplay();
    SaverProcess saver(kProgram, {"--demo", "--debug"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    for (const char *output : {"WL-1: ", "WL-2: "})
        ASSERT_TRUE(waitForLog(output, saver, 20)) << home_.read("saver.log");

    ASSERT_EQ(outer->swaymsg({"[title=\"wlroots - WL-2\"]", "kill"}), 0);
    EXPECT_TRUE(waitForLog("Perlwing Photos: WL-2 is gone\n", saver, 10))
        << home_.read("saver.log");
    // WL-1's window now has the outer output (1280 wide, less its borders)
    // to itself, and still shows photos.
    EXPECT_TRUE(waitForLog("Perlwing Photos: WL-1: 12\\d\\dx\\d+ pixels", saver, 10))
        << home_.read("saver.log");
    EXPECT_TRUE(waitForShot(*sway, "WL-1", saver, 40, showsAPhotoWithACaption))
        << home_.read("saver.log");
    double took = 0;
    EXPECT_EQ(saver.terminate(5, &took), 0) << home_.read("saver.log");
}

TEST_F(PWWaylandHostTest, OnTheBackgroundLayerAndAtScaleTwo) {
    auto sway = compositor(HeadlessCompositor::Kind::kSway, 1, "output HEADLESS-1 scale 2");
    ASSERT_TRUE(sway);
    SaverProcess saver(kProgram, {"--demo", "--debug", "--background"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    // The drawable is in device pixels: twice the logical size.
    EXPECT_TRUE(waitForLog(
        "HEADLESS-1: 1280x720 pixels, 640x360 at scale 2.00 with the layer shell", saver, 20))
        << home_.read("saver.log");
    EXPECT_TRUE(waitForShot(*sway, "HEADLESS-1", saver, 40, showsAPhotoWithACaption))
        << home_.read("saver.log");
    double took = 0;
    EXPECT_EQ(saver.terminate(5, &took), 0) << home_.read("saver.log");
}

// At a fractional scale the buffer is in device pixels and the viewport
// lays it on the logical size; a new scale while the show runs resizes it.
// No compositor of Debian 12 sends a fractional scale: the test's own does.
TEST_F(PWWaylandHostTest, AtAFractionalScaleTheBufferIsInDevicePixels) {
    auto fake = fakeCompositor(180);  // 1.5
    ASSERT_TRUE(fake);
    SaverProcess saver(kProgram, {"--demo", "--debug"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    // Buffers of width x height pixels, at buffer scale 1, laid on 1280 x 720.
    auto committed = [&](int width, int height) {
        auto start = Clock::now();
        while (secondsSince(start) < 20 && saver.running()) {
            FakeCompositor::Committed c = fake->lastCommitted();
            if (c.bufferWidth == width && c.bufferHeight == height && c.bufferScale == 1 &&
                c.viewportWidth == 1280 && c.viewportHeight == 720)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };

    EXPECT_TRUE(waitForLog("FAKE-1: 1920x1080 pixels, 1280x720 at scale 1.50 with the layer shell",
                           saver, 20))
        << home_.read("saver.log");
    EXPECT_TRUE(committed(1920, 1080));
    fake->setPreferredScale(150);  // 1.25
    EXPECT_TRUE(waitForLog("FAKE-1: 1600x900 pixels, 1280x720 at scale 1.25\n", saver, 20))
        << home_.read("saver.log");
    EXPECT_TRUE(committed(1600, 900));
    double took = 0;
    EXPECT_EQ(saver.terminate(5, &took), 0) << home_.read("saver.log");
}

// A surface no one sees gets no frame callbacks from its compositor, and
// then the saver draws nothing until they come again.
TEST_F(PWWaylandHostTest, AHiddenSurfaceGetsNoFrames) {
    auto fake = fakeCompositor(120);
    ASSERT_TRUE(fake);
    SaverProcess saver(kProgram, {"--demo"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    // Buffers keep coming, or not, for `seconds`; the count at the end.
    auto buffersAfter = [&](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return fake->lastCommitted().buffers;
    };
    auto start = Clock::now();
    while (fake->lastCommitted().buffers < 10 && secondsSince(start) < 20 && saver.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(fake->lastCommitted().buffers, 10) << home_.read("saver.log");

    fake->setHidden(true);
    int hidden = buffersAfter(0.5);  // the frame under way, if one was, has come
    EXPECT_EQ(buffersAfter(1.5), hidden);
    fake->setHidden(false);
    EXPECT_GT(buffersAfter(1.5) - hidden, 10);
    double took = 0;
    EXPECT_EQ(saver.terminate(5, &took), 0) << home_.read("saver.log");
}

TEST_F(PWWaylandHostTest, TheCompositorsEndEndsTheShowWithOneLine) {
    auto sway = compositor(HeadlessCompositor::Kind::kSway, 1);
    ASSERT_TRUE(sway);
    SaverProcess saver(kProgram, {"--demo", "--debug"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    ASSERT_TRUE(waitForLog("HEADLESS-1: ", saver, 20)) << home_.read("saver.log");
    sway->kill();
    EXPECT_EQ(saver.wait(5), 0) << home_.read("saver.log");
    EXPECT_NE(home_.read("saver.log").find("Perlwing Photos: the Wayland compositor went away\n"),
              std::string::npos)
        << home_.read("saver.log");
}

// Without EGL, or without rectangle textures, nothing can be drawn on any
// output: one line, status 1, however many outputs there are.
TEST_F(PWWaylandHostTest, WithoutEGLOrRectangleTexturesOneLineAndStatusOne) {
    auto sway = compositor(HeadlessCompositor::Kind::kSway, 2);
    ASSERT_TRUE(sway);
    static const struct {
        const char *variable, *value;
        const char *line;  // the start of stderr's one line
    } kCases[] = {
        {"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl-vendor.json",
         "perlwing-photos: no EGL display on the Wayland compositor (EGL error 0x"},
        {"MESA_EXTENSION_OVERRIDE",
         "-GL_ARB_texture_rectangle -GL_EXT_texture_rectangle -GL_NV_texture_rectangle",
         "Perlwing Photos: this renderer has no rectangle textures\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.variable);
        ScopedEnv variable(c.variable, c.value);
        ToolRun r = runTool(kProgram, {"--wayland"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with(c.line)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// weston has no layer shell: a fullscreen toplevel on its output.
TEST_F(PWWaylandHostTest, WithoutTheLayerShellAFullscreenToplevel) {
    auto weston = compositor(HeadlessCompositor::Kind::kWeston, 1);
    ASSERT_TRUE(weston);
    SaverProcess saver(kProgram, {"--demo", "--debug"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    EXPECT_TRUE(
        waitForLog(": 1280x720 pixels, 1280x720 at scale 1.00 with the xdg-shell", saver, 20))
        << home_.read("saver.log");
    EXPECT_TRUE(waitForShot(*weston, "", saver, 40, showsAPhotoWithACaption))
        << home_.read("saver.log");
    double took = 0;
    EXPECT_EQ(saver.terminate(5, &took), 0) << home_.read("saver.log");
    EXPECT_LT(took, 1.0);
}

TEST_F(PWWaylandHostTest, FailuresPrintOneLine) {
    static const struct {
        std::vector<std::string> args;
        const char *socket;  // WAYLAND_DISPLAY; nullptr = unset
        int status;
        const char *line;
    } kCases[] = {
        {{"--wayland"},
         nullptr,
         1,
         "perlwing-photos: cannot connect to the Wayland compositor (WAYLAND_DISPLAY is not "
         "set)\n"},
        {{"--wayland"},
         "wayland-none",
         1,
         "perlwing-photos: cannot connect to the Wayland compositor wayland-none\n"},
        {{"--background"},
         "wayland-none",
         1,
         "perlwing-photos: cannot connect to the Wayland compositor wayland-none\n"},
        {{"--wayland", "--root"},
         "wayland-none",
         2,
         "perlwing-photos: --root and --window-id go with X, not --wayland\nTry 'perlwing-photos "
         "--help'.\n"},
        {{"--x11", "--background"},
         "wayland-none",
         2,
         "perlwing-photos: --background goes with Wayland\nTry 'perlwing-photos --help'.\n"},
    };
    ScopedEnv runtime("XDG_RUNTIME_DIR", home_.path().c_str());
    ScopedEnv display("DISPLAY", nullptr);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.line);
        ScopedEnv socket("WAYLAND_DISPLAY", c.socket);
        ToolRun r = runTool(kProgram, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.line);
    }
}

}  // namespace
