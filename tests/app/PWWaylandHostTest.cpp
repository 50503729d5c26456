// perlwing-photos on Wayland, end to end under headless compositors: on
// sway's outputs the demo shows a photo with its caption on each, with the
// CPU renderer in wl_shm buffers or with OpenGL, on the overlay layer or
// (--background) the background one; auto takes the CPU renderer on this
// machine's llvmpipe; a buffer the compositor holds is never drawn again; an output made later
// gets a view of its own, and one unplugged loses its own; at scale 2 the
// drawable has twice the logical size, and at a fractional scale the buffer
// is in device pixels; a hidden surface gets no frames; SIGTERM ends the show
// with status 0 within one round of frames, and so does the compositor's
// end, with one line; a surface the compositor closes loses its view, and
// the close of every one ends the show. Under weston, which has no layer shell, each output
// gets a fullscreen toplevel. An output EGL cannot draw on is named, and
// when none is left that can, the status is 1. A connection handed over in
// WAYLAND_SOCKET (swaylock-plugin's way) is a Wayland desktop too. Failures
// read as one line. The fractional scale, the hidden surface, the output
// that cannot be drawn on and the counted frames come from a compositor of
// the test's own (FakeCompositor), since Debian's cannot show them.
//
// Every wait has a deadline.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FakeCompositor.h"
#include "HeadlessCompositor.h"
#include "PWDemoSite.h"
#include "PWImageDecoder.h"
#include "SaverProcess.h"
#include "ScopedEnv.h"
#include "Shot.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kProgram = PW_BINARY_DIR "/bin/perlwing-photos";
// How long a saver may take to exit before the test counts it as hung: no
// measure of speed (how fast the loop sees a signal is counted in frames).
constexpr double kExitSeconds = 30;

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

// A PNG of width x height pixels of one colour, written row by row through
// zlib so that its pixels are never all in memory; false when it cannot be
// written.
bool writeFlatPNG(const std::string &file, uint32_t width, uint32_t height) {
    auto chunk = [](std::string type, const std::string &data) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; i++) out[i] = char(data.size() >> (24 - 8 * i));
        std::string body = type + data;
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()));
        out += body;
        for (int i = 0; i < 4; i++) out += char(crc >> (24 - 8 * i));
        return out;
    };
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string row(1 + size_t(width) * 3, '\0');  // filter 0, then RGB
    for (size_t x = 0; x < width; x++) row.replace(1 + x * 3, 3, "\x5a\x78\x3c");
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK) return false;
    std::string idat;
    std::vector<unsigned char> buffer(1 << 16);
    auto pump = [&](int flush) {
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<char *>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (uint32_t y = 0; y < height; y++) {
        z.next_in = reinterpret_cast<Bytef *>(row.data());
        z.avail_in = uInt(row.size());
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&z);
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                      chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5)) +
                      chunk("IDAT", idat) + chunk("IEND", "");
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    FILE *f = fopen(file.c_str(), "wb");
    if (!f) return false;
    bool written = fwrite(png.data(), 1, png.size(), f) == png.size();
    return fclose(f) == 0 && written;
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
    std::unique_ptr<FakeCompositor> fakeCompositor(int scale120,
                                                   int width = FakeCompositor::kOutputWidth,
                                                   int height = FakeCompositor::kOutputHeight) {
        std::string error;
        auto c = FakeCompositor::start(scale120, &error, width, height);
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

    // Waits until done() holds, for 30 s at most or while the saver runs.
    static bool waitFor(const std::function<bool()> &done, SaverProcess &saver) {
        auto start = Clock::now();
        while (secondsSince(start) < 30) {
            if (done()) return true;
            if (!saver.running()) return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
    SaverProcess saver(kProgram, {"--demo", "--debug", "--renderer", "cpu"},
                       home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    for (const char *output : {"HEADLESS-1", "HEADLESS-2"}) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(waitForShot(*sway, output, saver, 60, showsAPhotoWithACaption))
            << home_.read("saver.log");
    }
    EXPECT_TRUE(waitForLog(
        "HEADLESS-1: 1280x720 pixels, 1280x720 at scale 1.00 with the layer shell", saver, 1))
        << home_.read("saver.log");

    // An output plugged in later gets a view of its own.
    ASSERT_EQ(sway->swaymsg({"create_output"}), 0);
    EXPECT_TRUE(waitForLog("HEADLESS-3: \\d+x\\d+ pixels", saver, 10)) << home_.read("saver.log");
    EXPECT_TRUE(waitForShot(*sway, "HEADLESS-3", saver, 60, showsAPhotoWithACaption))
        << home_.read("saver.log");

    double took = 0;
    EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");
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
    EXPECT_TRUE(waitForShot(*sway, "WL-1", saver, 60, showsAPhotoWithACaption))
        << home_.read("saver.log");
    double took = 0;
    EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");
}

// The unplugged output's loader winds down on its own thread: the others
// keep their frames meanwhile. The one photo is a PNG of 144 megapixels, so
// every loader spends seconds in its decode, which no stop cuts short (a
// fetch it would); a host that waited for the loader, as long as its end
// allows (kLoaderEndSeconds in PWShowRun.cpp, 0.6 s), would hold the frame
// loop that long, and WL-1's next frame would come 600 ms late at the least.
// The gaps are the saver's own: its debug line for each frame more than 40 ms
// late (PWSaverView.cpp). The bound lies just under that wait, well above
// the longest gap a loaded machine gives by itself (about 0.4 s, at a load
// of 22 on two cores).
TEST_F(PWWaylandHostTest, AnUnpluggedOutputsLoaderDoesNotHoldTheOthers) {
    home_.write("site/planet.json",
                R"({"name": "Test Notes", "articles": [{"id": "big", "title": "Big Bird",
                    "created": 737199000, "attachments": ["big.png"]}]})");
    ASSERT_TRUE(writeFlatPNG(home_.file("site/photos/big.png"), 12000, 12000));
    std::string error;
    auto site = PWDemoSite::start(home_.file("site"), {home_.file("site/photos")}, &error);
    ASSERT_TRUE(site) << error;
    auto outer = compositor(HeadlessCompositor::Kind::kSway, 1);
    ASSERT_TRUE(outer);
    auto sway = HeadlessCompositor::startInside(*outer, 2, &error);
    ASSERT_TRUE(sway) << error;
    sway->becomeTheDisplay();
    SaverProcess saver(kProgram, {"--debug", "--feed", site->feedURL()}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    for (const char *output : {"WL-1: ", "WL-2: "})
        ASSERT_TRUE(waitForLog(output, saver, 20)) << home_.read("saver.log");
    // The photo is in the cache (the photos/ of its feed's folder): the
    // loaders are decoding it, or about to.
    const std::string cache = home_.file("cache/Perlwing Photos");
    ASSERT_TRUE(waitFor(
        [&] {
            namespace fs = std::filesystem;
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(cache, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                const fs::path &path = it->path();
                if (path.parent_path().filename() == "photos" &&
                    !path.filename().string().starts_with(".") && it->is_regular_file(ec))
                    return true;
            }
            return false;
        },
        saver))
        << home_.read("saver.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    ASSERT_EQ(outer->swaymsg({"[title=\"wlroots - WL-2\"]", "kill"}), 0);
    ASSERT_TRUE(waitForLog("Perlwing Photos: WL-2 is gone\n", saver, 10))
        << home_.read("saver.log");
    // WL-1 follows its window's new size and draws on.
    EXPECT_TRUE(waitForLog("Perlwing Photos: WL-1: 12\\d\\dx\\d+ pixels", saver, 10))
        << home_.read("saver.log");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double took = 0;
    EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");

    const std::string log = home_.read("saver.log");
    const size_t gone = log.find("Perlwing Photos: WL-2 is gone\n");
    ASSERT_NE(gone, std::string::npos) << log;
    const std::string after = log.substr(gone);
    std::regex late("a frame took (\\d+) ms");
    int worst = 0;
    for (std::sregex_iterator it(after.begin(), after.end(), late), end; it != end; ++it)
        worst = std::max(worst, std::stoi((*it)[1]));
    EXPECT_LT(worst, 590) << log;
}

TEST_F(PWWaylandHostTest, OnTheBackgroundLayerAndAtScaleTwo) {
    auto sway = compositor(HeadlessCompositor::Kind::kSway, 1, "output HEADLESS-1 scale 2");
    ASSERT_TRUE(sway);
    SaverProcess saver(kProgram, {"--demo", "--debug", "--background", "--renderer", "gl"},
                       home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    // The drawable is in device pixels: twice the logical size.
    EXPECT_TRUE(waitForLog(
        "HEADLESS-1: 1280x720 pixels, 640x360 at scale 2.00 with the layer shell", saver, 20))
        << home_.read("saver.log");
    EXPECT_TRUE(waitForShot(*sway, "HEADLESS-1", saver, 60, showsAPhotoWithACaption))
        << home_.read("saver.log");
    double took = 0;
    EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");
}

// At a fractional scale the buffer is in device pixels and the viewport
// lays it on the logical size; a new scale while the show runs resizes it.
// No compositor of Debian 12 sends a fractional scale: the test's own does.
TEST_F(PWWaylandHostTest, AtAFractionalScaleTheBufferIsInDevicePixels) {
    for (const char *renderer : {"cpu", "gl"}) {
        SCOPED_TRACE(renderer);
        auto fake = fakeCompositor(180);  // 1.5
        ASSERT_TRUE(fake);
        SaverProcess saver(kProgram, {"--demo", "--debug", "--renderer", renderer},
                           home_.file("saver.log"));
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

        EXPECT_TRUE(waitForLog(
            "FAKE-1: 1920x1080 pixels, 1280x720 at scale 1.50 with the layer shell", saver, 20))
            << home_.read("saver.log");
        EXPECT_TRUE(committed(1920, 1080));
        fake->setPreferredScale(150);  // 1.25
        EXPECT_TRUE(waitForLog("FAKE-1: 1600x900 pixels, 1280x720 at scale 1.25\n", saver, 20))
            << home_.read("saver.log");
        EXPECT_TRUE(committed(1600, 900));
        double took = 0;
        EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");
    }
}

// The CPU renderer's wl_shm buffers go back to the compositor with each
// frame, and only its release gives one back: while the compositor holds
// them all, the saver draws into none (the compositor counts attaches
// before release and pixels changed while held) and skips frames, a new
// scale still gets new buffers at once, and once the compositor lets go
// the show goes on.
TEST_F(PWWaylandHostTest, ABufferTheCompositorHoldsIsNeverDrawnAgain) {
    auto fake = fakeCompositor(120);
    ASSERT_TRUE(fake);
    SaverProcess saver(kProgram, {"--demo", "--debug", "--renderer", "cpu"},
                       home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    ASSERT_TRUE(waitFor([&] { return fake->buffersCommitted() >= 10; }, saver))
        << home_.read("saver.log");

    fake->setHoldReleases(true);
    const int held = fake->buffersCommitted();
    // Frame callbacks still come: the saver would draw if it had a buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LE(fake->buffersCommitted(), held + 2);
    EXPECT_TRUE(saver.running());

    fake->setPreferredScale(180);
    EXPECT_TRUE(waitFor(
        [&] {
            FakeCompositor::Committed c = fake->lastCommitted();
            return c.bufferWidth == 1920 && c.bufferHeight == 1080;
        },
        saver))
        << home_.read("saver.log");

    fake->setHoldReleases(false);
    const int released = fake->buffersCommitted();
    EXPECT_TRUE(waitFor([&] { return fake->buffersCommitted() > released + 10; }, saver))
        << home_.read("saver.log");
    EXPECT_EQ(fake->buffersReused(), 0);
    EXPECT_EQ(fake->heldBuffersWritten(), 0);
    double took = 0;
    EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");
}

// One renderer for the run, named in the debug log as the other hosts name
// it: auto takes the CPU renderer for this machine's llvmpipe (told by EGL's
// driver, without a context), and so does a machine without EGL;
// --renderer is obeyed.
TEST_F(PWWaylandHostTest, TheRendererIsChosenOnceAndNamed) {
    static const struct {
        const char *renderer;
        std::vector<std::string> env;
        const char *line;
    } kCases[] = {
        {"auto", {}, "Perlwing Photos: the CPU renderer: OpenGL would be software \\(EGL driver "},
        {"auto",
         {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl-vendor.json"},
         "Perlwing Photos: the CPU renderer: no OpenGL: "},
        {"cpu", {}, "Perlwing Photos: the CPU renderer: as --renderer asks\n"},
        {"gl", {}, "Perlwing Photos: the GL renderer: as --renderer asks\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.renderer);
        auto fake = fakeCompositor(120);
        ASSERT_TRUE(fake);
        fake->addOutput("FAKE-2", 640, 480);
        SaverProcess saver(kProgram, {"--demo", "--debug", "--renderer", c.renderer},
                           home_.file("saver.log"), c.env);
        ASSERT_TRUE(saver.started());
        EXPECT_TRUE(waitForLog(c.line, saver, 20)) << home_.read("saver.log");
        for (const char *output : {"FAKE-1: ", "FAKE-2: "})
            EXPECT_TRUE(waitForLog(output, saver, 20)) << home_.read("saver.log");
        EXPECT_TRUE(waitFor([&] { return fake->buffersCommitted() >= 10; }, saver))
            << home_.read("saver.log");
        double took = 0;
        EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");
        const std::string log = home_.read("saver.log");
        EXPECT_EQ(log.find("renderer: "), log.rfind("renderer: ")) << log;
    }
}

// A surface no one sees gets no frame callbacks from its compositor, and
// then the saver draws nothing until they come again; SIGTERM ends it all
// the same, from a wait with no time limit.
TEST_F(PWWaylandHostTest, AHiddenSurfaceGetsNoFrames) {
    auto fake = fakeCompositor(120);
    ASSERT_TRUE(fake);
    SaverProcess saver(kProgram, {"--demo"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    ASSERT_TRUE(waitFor([&] { return fake->buffersCommitted() >= 10; }, saver))
        << home_.read("saver.log");

    // Once the frame under way has come, its call is held: nothing more.
    fake->setHidden(true);
    ASSERT_TRUE(waitFor([&] { return fake->heldCallbacks() > 0; }, saver))
        << home_.read("saver.log");
    const int hidden = fake->buffersCommitted();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(fake->buffersCommitted(), hidden);
    fake->setHidden(false);
    EXPECT_TRUE(waitFor([&] { return fake->buffersCommitted() > hidden + 10; }, saver))
        << home_.read("saver.log");

    fake->setHidden(true);
    ASSERT_TRUE(waitFor([&] { return fake->heldCallbacks() > 0; }, saver))
        << home_.read("saver.log");
    const int before = fake->buffersCommitted();
    double took = 0;
    EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");
    EXPECT_EQ(fake->buffersCommitted(), before);
}

// SIGTERM is seen within one round of frames: the test's compositor sends
// it as it takes a frame, and counts what comes after, one frame for each
// output at most. A wall-clock bound would measure the machine instead.
TEST_F(PWWaylandHostTest, SIGTERMEndsTheShowWithinOneRoundOfFrames) {
    auto fake = fakeCompositor(120);
    ASSERT_TRUE(fake);
    fake->addOutput("FAKE-2", 640, 480);
    SaverProcess saver(kProgram, {"--demo", "--debug"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    for (const char *output : {"FAKE-1: ", "FAKE-2: "})
        ASSERT_TRUE(waitForLog(output, saver, 20)) << home_.read("saver.log");
    ASSERT_TRUE(waitFor([&] { return fake->buffersCommitted() >= 20; }, saver))
        << home_.read("saver.log");

    const int at = fake->buffersCommitted() + 10;
    fake->signalAt(at, saver.pid(), SIGTERM);
    EXPECT_EQ(saver.wait(kExitSeconds), 0) << home_.read("saver.log");
    EXPECT_GE(fake->buffersCommitted(), at);
    EXPECT_LE(fake->buffersCommitted() - at, 2) << "frames drawn after the signal";
}

// A surface the compositor closes, its output still there, loses its view
// and the show goes on on the others; once it has closed them all the saver
// ends with status 0 and one line.
TEST_F(PWWaylandHostTest, AClosedSurfaceLosesItsViewAndClosingEveryOneEndsTheShow) {
    auto fake = fakeCompositor(120);
    ASSERT_TRUE(fake);
    fake->addOutput("FAKE-2", 640, 480);
    SaverProcess saver(kProgram, {"--demo", "--debug"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    for (const char *output : {"FAKE-1: ", "FAKE-2: "})
        ASSERT_TRUE(waitForLog(output, saver, 20)) << home_.read("saver.log");

    fake->closeSurfacesOn("FAKE-2");
    EXPECT_TRUE(waitForLog("Perlwing Photos: FAKE-2 is gone\n", saver, 20))
        << home_.read("saver.log");
    const int drawn = fake->buffersCommitted();
    EXPECT_TRUE(waitFor([&] { return fake->buffersCommitted() > drawn + 10; }, saver))
        << home_.read("saver.log");
    EXPECT_TRUE(saver.running());

    fake->closeSurfacesOn("FAKE-1");
    EXPECT_EQ(saver.wait(kExitSeconds), 0) << home_.read("saver.log");
    const std::string log = home_.read("saver.log");
    EXPECT_NE(log.find("Perlwing Photos: FAKE-1 is gone\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Perlwing Photos: the compositor closed the saver's surfaces\n"),
              std::string::npos)
        << log;
}

// An output EGL cannot draw on (here one the compositor gives no pixels: a
// logical 1 x 1 at a preferred scale under one half) is named in one line,
// and the show goes on on the others; once none is left that can draw, the
// saver ends with status 1, as it does when no output could draw from the
// start.
TEST_F(PWWaylandHostTest, AnOutputThatCannotBeDrawnOnIsNamedAndNoneLeftIsStatusOne) {
    const char *kNoPixels =
        "Perlwing Photos: FAKE-2 cannot be drawn on (no EGL window of 0x0 pixels)\n";
    const char *kNoneLeft = "Perlwing Photos: no output is left that can be drawn on\n";
    {
        auto fake = fakeCompositor(59);
        ASSERT_TRUE(fake);
        SaverProcess saver(kProgram, {"--demo", "--debug", "--renderer", "gl"},
                           home_.file("saver.log"));
        ASSERT_TRUE(saver.started());
        ASSERT_TRUE(waitForLog("FAKE-1: 629x354 pixels", saver, 20)) << home_.read("saver.log");

        fake->addOutput("FAKE-2", 1, 1);
        EXPECT_TRUE(waitFor(
            [&] { return home_.read("saver.log").find(kNoPixels) != std::string::npos; }, saver))
            << home_.read("saver.log");
        const int drawn = fake->buffersCommitted();
        EXPECT_TRUE(waitFor([&] { return fake->buffersCommitted() > drawn + 10; }, saver))
            << home_.read("saver.log");

        fake->removeOutput("FAKE-1");
        EXPECT_EQ(saver.wait(kExitSeconds), 1) << home_.read("saver.log");
        EXPECT_NE(home_.read("saver.log").find(kNoneLeft), std::string::npos)
            << home_.read("saver.log");
    }
    static const struct {
        const char *renderer, *why;
    } kRenderers[] = {{"gl", "no EGL window of 0x0 pixels"},
                      {"cpu", "no wl_shm buffer of 0x0 pixels"}};
    for (const auto &r : kRenderers) {
        SCOPED_TRACE(r.renderer);
        auto fake = fakeCompositor(59, 1, 1);
        ASSERT_TRUE(fake);
        SaverProcess saver(kProgram, {"--demo", "--renderer", r.renderer}, home_.file("saver.log"));
        ASSERT_TRUE(saver.started());
        EXPECT_EQ(saver.wait(kExitSeconds), 1) << home_.read("saver.log");
        EXPECT_EQ(home_.read("saver.log"),
                  std::string("Perlwing Photos: FAKE-1 cannot be drawn on (") + r.why + ")\n" +
                      kNoneLeft);
    }
}

// swaylock-plugin runs its background program with a connection of its own
// in WAYLAND_SOCKET, and neither WAYLAND_DISPLAY nor DISPLAY.
TEST_F(PWWaylandHostTest, AConnectionHandedOverInWaylandSocketIsWayland) {
    auto fake = fakeCompositor(120);
    ASSERT_TRUE(fake);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);  // inherited by the saver
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = fake->socketPath();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ScopedEnv display("WAYLAND_DISPLAY", nullptr);
    SaverProcess saver(kProgram, {"--demo", "--debug"}, home_.file("saver.log"),
                       {"WAYLAND_SOCKET=" + std::to_string(fd)});
    close(fd);
    ASSERT_TRUE(saver.started());
    EXPECT_TRUE(waitForLog("FAKE-1: 1280x720 pixels, 1280x720 at scale 1.00 with the layer shell",
                           saver, 20))
        << home_.read("saver.log");
    EXPECT_TRUE(waitFor([&] { return fake->buffersCommitted() >= 10; }, saver))
        << home_.read("saver.log");
    double took = 0;
    EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");

    // One that does not work is still Wayland's, and says so in one line.
    ScopedEnv closed("WAYLAND_SOCKET", "999");
    ToolRun r = runTool(kProgram, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "perlwing-photos: cannot connect to the Wayland compositor through WAYLAND_SOCKET "
              "999\n");
}

TEST_F(PWWaylandHostTest, TheCompositorsEndEndsTheShowWithOneLine) {
    auto sway = compositor(HeadlessCompositor::Kind::kSway, 1);
    ASSERT_TRUE(sway);
    SaverProcess saver(kProgram, {"--demo", "--debug"}, home_.file("saver.log"));
    ASSERT_TRUE(saver.started());
    ASSERT_TRUE(waitForLog("HEADLESS-1: ", saver, 20)) << home_.read("saver.log");
    sway->kill();
    EXPECT_EQ(saver.wait(kExitSeconds), 0) << home_.read("saver.log");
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
        ToolRun r = runTool(kProgram, {"--wayland", "--renderer", "gl"});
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
    EXPECT_TRUE(waitForShot(*weston, "", saver, 60, showsAPhotoWithACaption))
        << home_.read("saver.log");
    double took = 0;
    EXPECT_EQ(saver.terminate(kExitSeconds, &took), 0) << home_.read("saver.log");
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
