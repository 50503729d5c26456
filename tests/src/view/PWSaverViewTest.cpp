// The view as a host sees it: settings, starting and stopping its source,
// the frames it draws, and the frame statistics of debug mode.
#include "PWSaverView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "PWMotion.h"
#include "PWShowTimings.h"
#include "ViewHarness.h"

namespace {

constexpr double kFrame = 1.0 / kPWFramesPerSecond;

TEST(SaverView, ReadsItsSettings) {
    static const struct {
        const char *name;
        std::optional<long long> seconds;
        double hold;  // "Seconds" after clamping, less the fade over a base
    } kCases[] = {
        {"nothing stored", std::nullopt, 12 - kPWFadeOverBaseSeconds},
        {"3", 3, 5 - kPWFadeOverBaseSeconds},
        {"5", 5, 5 - kPWFadeOverBaseSeconds},
        {"30", 30, 30 - kPWFadeOverBaseSeconds},
        {"100", 100, 30 - kPWFadeOverBaseSeconds},
        {"-7", -7, 5 - kPWFadeOverBaseSeconds},
    };
    for (const auto &c : kCases) {
        auto defaults = std::make_shared<FakeDefaults>();
        if (c.seconds) defaults->setInteger(*c.seconds, "Seconds");
        PWViewEnvironment env;
        env.defaults = defaults;
        PWSaverView v(640, 480, false, env);
        EXPECT_DOUBLE_EQ(v.holdSeconds(), c.hold) << c.name;
        EXPECT_TRUE(v.showsTitles()) << c.name;
        EXPECT_FALSE(v.isDebug()) << c.name;
        EXPECT_EQ(defaults->integerForKey("Seconds"), c.seconds.value_or(12)) << c.name;
    }
    auto defaults = std::make_shared<FakeDefaults>();
    PWViewEnvironment env;
    env.defaults = defaults;
    PWSaverView v(640, 480, true, env);
    EXPECT_DOUBLE_EQ(v.animationTimeInterval(), 1.0 / kPWPreviewFramesPerSecond);
    EXPECT_TRUE(v.isOpaque());
    // A running view sees new values when they are read again.
    defaults->setInteger(20, "Seconds");
    defaults->setBool(false, "ShowTitles");
    defaults->setBool(true, "Debug");
    EXPECT_DOUBLE_EQ(v.holdSeconds(), 12 - kPWFadeOverBaseSeconds);
    v.readDefaults();
    EXPECT_DOUBLE_EQ(v.holdSeconds(), 20 - kPWFadeOverBaseSeconds);
    EXPECT_FALSE(v.showsTitles());
    EXPECT_TRUE(v.isDebug());
    EXPECT_DOUBLE_EQ(PWSaverView(640, 480, false, {}).animationTimeInterval(),
                     1.0 / kPWFramesPerSecond);
}

TEST(SaverView, TheBuiltInFeedIsAnHttpsPlanetFeed) {
    std::string url = kPWDefaultFeedURL;
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_GE(url.size(), strlen("https://x/planet.json"));
    EXPECT_EQ(url.substr(url.size() - 12), "/planet.json") << url;
    EXPECT_EQ(url.find('/', 8), url.size() - 12) << url;
}

// Each start reads "FeedURL"; missing or empty means the built-in feed. The
// source gets the view's size and the renderer's texture limit, the view as
// its delegate, one start and one want.
TEST(SaverView, StartMakesOneSourceWithTheFeedSetting) {
    ViewHarness h(80, 50);
    PWSaverView &v = h.start();
    ASSERT_EQ(h.sources.size(), 1u);
    FakeSource &s = h.source();
    EXPECT_EQ(s.feedURL, kPWDefaultFeedURL);
    EXPECT_EQ(s.width, 80);
    EXPECT_EQ(s.height, 50);
    EXPECT_EQ(s.maxTexture, v.maxTextureSize());
    EXPECT_GE(v.maxTextureSize(), 2048);
    EXPECT_EQ(s.delegate, &v);
    EXPECT_TRUE(s.started);
    EXPECT_EQ(s.wants, 1);
    EXPECT_EQ(v.currentLoader(), &s);

    v.startAnimation();  // a second start makes no second source
    EXPECT_EQ(h.sources.size(), 1u);
    EXPECT_EQ(s.wants, 1);

    static const struct {
        const char *setting;  // nullptr = none stored
        std::string want;
    } kCases[] = {
        {"https://127.0.0.1:8443/planet.json", "https://127.0.0.1:8443/planet.json"},
        {"", kPWDefaultFeedURL},
        {nullptr, kPWDefaultFeedURL},
    };
    for (const auto &c : kCases) {
        v.stopAnimation();
        EXPECT_TRUE(h.source().stopped);
        EXPECT_EQ(h.source().delegate, nullptr);
        EXPECT_EQ(v.currentLoader(), nullptr);
        if (c.setting)
            h.defaults->setString(c.setting, "FeedURL");
        else
            h.defaults->remove("FeedURL");
        v.startAnimation();
        EXPECT_EQ(h.source().feedURL, c.want) << (c.setting ? c.setting : "(none)");
    }
    EXPECT_EQ(h.sources.size(), 4u);
}

// Without a drawing surface nothing is drawn, no source runs and nothing
// delivered is kept.
TEST(SaverView, WithoutAContextNothingRuns) {
    int made = 0;
    PWViewEnvironment env;
    env.makeSource = [&](const std::string &, int, int, int) {
        made++;
        return std::make_shared<FakeSource>();
    };
    PWSaverView v(640, 480, false, env);
    v.startAnimation();
    v.animateOneFrame();
    v.drawRect(0, 0, 640, 480);
    EXPECT_FALSE(v.isGLReady());
    EXPECT_EQ(made, 0);
    FakeSource stray;
    v.loaderDidLoad(&stray, MakeFlatSlide(8, 8, 0, 0, 0, "a"));
    v.loaderIsWaiting(&stray, "offline");
    EXPECT_FALSE(v.pendingSlide());
    EXPECT_FALSE(v.noteText());
    v.stopAnimation();
}

// A flat slide fades in from black over 3.5 s: half its colour at 1.75 s
// (ease(0.5) = 0.5), all of it from 3.5 s on. Drawn from its texture alone:
// the slide's own buffer is gone once it is uploaded.
TEST(SaverView, TheFirstSlideFadesInFromBlack) {
    ViewHarness h;
    PWSaverView &v = h.start();
    h.deliver(MakeFlatSlide(150, 100, 30, 90, 220, "heron"));
    ASSERT_TRUE(v.pendingSlide());
    EXPECT_EQ(v.pendingSlide()->pixels.data(), nullptr);
    static const struct {
        double after;  // seconds after the promotion (at the first frame)
        double level;
    } kCases[] = {{0, 0}, {kPWFirstFadeSeconds / 2, 0.5}, {kPWFirstFadeSeconds, 1}, {6, 1}};
    for (const auto &c : kCases) {
        h.runUntil(kFrame + c.after);
        std::vector<uint8_t> p = h.pixels();
        for (auto [x, y] : {std::pair{0, 0}, {h.width / 2, h.height / 2}}) {
            const uint8_t *q = h.at(p, x, y);
            EXPECT_NEAR(q[0], 30 * c.level, 1) << "after " << c.after;
            EXPECT_NEAR(q[1], 90 * c.level, 1) << "after " << c.after;
            EXPECT_NEAR(q[2], 220 * c.level, 1) << "after " << c.after;
        }
    }
}

// The caption's inner lower-left corner at (floor(0.055 W), floor(0.07 H)),
// over its band; the note centred with its text at 48 % of the height.
TEST(SaverView, CaptionAndNoteArePlaced) {
    ViewHarness h(200, 100);
    PWSaverView &v = h.start();
    h.deliver(MakeFlatSlide(300, 150, 0, 0, 0, "heron", "Grey Heron"));  // black photo
    h.runUntil(8);
    ASSERT_FLOAT_EQ(v.captionLevel(), 1);
    ASSERT_TRUE(v.captionText());
    EXPECT_FALSE(v.captionText()->pixels) << "the texture holds the only copy";
    std::vector<uint8_t> p = h.pixels();
    // The caption is 24 x 10 with a margin of 2: text at columns 11..30,
    // rows 7..12 from the bottom; white, so the band does not matter.
    auto white = [&](int x, int yUp) { return h.at(p, x, h.height - 1 - yUp)[1] == 255; };
    EXPECT_TRUE(white(9, 5) && white(32, 14)) << "caption corners";
    EXPECT_FALSE(white(8, 5) || white(33, 14) || white(20, 4) || white(20, 15));

    v.stopAnimation();
    v.startAnimation();
    h.waiting("offline");
    h.runUntil(h.t + 6);
    ASSERT_FLOAT_EQ(v.noteLevel(), 1);
    EXPECT_FALSE(v.noteText()->pixels);
    p = h.pixels();
    // The note is 30 x 10 with a margin of 3: text 24 wide at x = 88, y = 48.
    EXPECT_TRUE(white(85, 45) && white(114, 54)) << "note corners";
    EXPECT_FALSE(white(84, 45) || white(115, 54) || white(100, 44) || white(100, 55));
}

// Debug mode: a gap of exactly 40 ms is not reported, 41 ms is, with the
// last event's name; every 10 s a rate line for the period.
TEST(SaverView, FrameStatisticsInDebugMode) {
    ViewHarness h;
    h.defaults->setBool(true, "Debug");
    h.origin = 0;  // 0.08 - 0.04 is exactly 0.04 in double; with an offset it is not
    PWSaverView &v = h.start();
    testing::internal::CaptureStderr();
    h.frameAt(0.04);  // the first frame: dt 0, the period begins
    h.frameAt(0.08);  // 40 ms
    h.deliver(MakeFlatSlide(150, 100, 0, 0, 0, "heron"));
    h.frameAt(0.121);  // 41 ms after a delivery
    h.frameAt(0.171);  // 50 ms after the fade-in began
    h.frameAt(0.2);    // 29 ms
    h.frameAt(0.3);    // 100 ms, nothing since the last frame
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "Perlwing Photos: 150x100, subject at 0.50 0.50, ready in 0 ms\n"  // simulated time
              "Perlwing Photos: a frame took 41 ms (a delivery)\n"
              "Perlwing Photos: a frame took 50 ms (a fade-in)\n"
              "Perlwing Photos: a frame took 100 ms ()\n");
    ASSERT_TRUE(v.incomingSlide());

    testing::internal::CaptureStderr();
    int frames = 6;
    double last = 0.3;
    for (long k = 2;; k++) {  // 4 frames a second until the period ends
        last = k * 0.25;
        h.frameAt(last);
        frames++;
        if (last - 0.04 >= 10) break;
    }
    double elapsed = last - 0.04;
    char want[200];
    snprintf(want, sizeof want, "Perlwing Photos: %.1f frames a second, longest 250 ms\n",
             frames / elapsed);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(want), std::string::npos) << log << "wanted " << want;
    EXPECT_EQ(log.find("frames a second"), log.rfind("frames a second")) << log;
}

// With the rate, the period's median and 99th-percentile frame time: the
// 99th percentile is the gap that 99 % of the frames do not exceed, not the
// longest.
TEST(SaverView, FrameTimesInDebugMode) {
    ViewHarness h;
    h.defaults->setBool(true, "Debug");
    h.start();
    testing::internal::CaptureStderr();
    double t = 1;
    h.frameAt(t);  // the period begins
    // Three long gaps, then 35 ms ones: the period ends after 223 of those,
    // 226 gaps, of which 1 % is 2.26: the 99th percentile is the third longest.
    std::vector<double> gaps = {0.6, 0.9, 0.7};
    gaps.resize(250, 0.035);
    for (double gap : gaps) h.frameAt(t += gap);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("frames a second, longest 900 ms\n"
                       "Perlwing Photos: frame times: median 35.0 ms, 99th percentile 600.0 ms\n"),
              std::string::npos)
        << log;
}

}  // namespace
