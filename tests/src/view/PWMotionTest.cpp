// Motion plans with scripted random() draws: the worked example of a
// portrait photo on a wide view, figure by figure, the branches of one
// axis, and the evaluation at and past the plan's end.
#include "PWMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "PWShowTimings.h"
#include "PWSlide.h"

namespace {

std::deque<long> g_draws;
int g_drawn = 0;

long scripted() {
    g_drawn++;
    if (g_draws.empty()) {
        ADD_FAILURE() << "an unexpected draw";
        return 0;
    }
    long r = g_draws.front();
    g_draws.pop_front();
    return r;
}

// The draw that makes frand(lo, hi) give about v.
long drawFor(double v, double lo, double hi) {
    return std::lround((v - lo) / (hi - lo) * 2147483647.0);
}

class Motion : public testing::Test {
protected:
    void SetUp() override {
        g_draws.clear();
        g_drawn = 0;
        PWSetMotionRandom(scripted);
    }
    void TearDown() override {
        PWSetMotionRandom(nullptr);
        EXPECT_TRUE(g_draws.empty()) << g_draws.size() << " draws left";
    }
    void script(std::initializer_list<long> draws) { g_draws.assign(draws); }
};

TEST_F(Motion, SmallFunctions) {
    script({0, 2147483647});
    EXPECT_EQ(frand(1.08, 1.11), 1.08);
    EXPECT_NEAR(frand(1.08, 1.11), 1.11, 1e-15);
    static const struct {
        float t, want;
    } kEase[] = {{-0.5f, 0}, {0, 0}, {0.25f, 0.15625f}, {0.5f, 0.5f}, {1, 1}, {1.7f, 1}};
    for (const auto &c : kEase) EXPECT_EQ(ease(c.t), c.want) << "ease " << c.t;
}

// View 1920 x 1200, slide 1365 x 2048, subject at (0.6, 0.4), over a base,
// hold 9.5; near 1.1, far 1.0, zoom in. The vertical axis travels; in 7
// cases of 10 it ends on the bird.
TEST_F(Motion, TheWorkedExample) {
    PWSlide s;
    s.width = 1365;
    s.height = 2048;
    s.focusX = 0.6f;
    s.focusY = 0.4f;
    script({drawFor(1.1, 1.08, 1.11), 0, 1,                           // near, far, zoom in
            drawFor(-0.12, -0.12, 0.12), drawFor(0.05, -0.12, 0.12),  // horizontal drift
            7});                                                      // vertical: toward the bird
    plan_slide(s, 100, 1920, 1200, true, 9.5);
    EXPECT_EQ(g_drawn, 6);
    EXPECT_EQ(s.start, 100);
    EXPECT_EQ(s.fadeIn, float(kPWFadeOverBaseSeconds));
    EXPECT_DOUBLE_EQ(s.life, kPWFadeOverBaseSeconds + 9.5 + kPWFadeOverBaseSeconds);  // 14.5
    EXPECT_FLOAT_EQ(s.z0, 1.0f);
    EXPECT_NEAR(s.z1, 1.1f, 1e-6);
    // Vertical: lo 0.1631, mid = a 0.3025, span 0.4768 > room both ways, behind
    // roomier: b = lo.
    EXPECT_NEAR(s.y0, 0.1631, 1e-4);
    EXPECT_NEAR(s.y1, 0.3025, 1e-4);
    // Horizontal: mid clamps to 1, lo 0, hi 1: 1 + offset, at most 1.
    EXPECT_NEAR(s.x0, 0.88, 1e-6);
    EXPECT_EQ(s.x1, 1.0f);

    // At t = 1: zoom 1.1, scale 1.5473, window 1240.9 x 775.6 from row 384.9,
    // with the subject's row 819.2 at 56 % of the window.
    PWPlanWindow w = evaluate_plan(s, 100 + 14.5, 1920, 1200);
    EXPECT_NEAR(w.vw, 1240.9, 0.1);
    EXPECT_NEAR(w.vh, 775.6, 0.1);
    EXPECT_NEAR(w.sy, 384.9, 0.1);
    EXPECT_NEAR((819.2 - w.sy) / w.vh, 0.56, 1e-3);
    EXPECT_NEAR(w.sx, 1365 - 1240.9, 0.1);

    // r mod 10 of 2: the other way, from the bird upward.
    script({drawFor(1.1, 1.08, 1.11), 0, 1, 0, 0, 12});
    plan_slide(s, 100, 1920, 1200, true, 9.5);
    EXPECT_NEAR(s.y0, 0.3025, 1e-4);
    EXPECT_NEAR(s.y1, 0.1631, 1e-4);
}

// One axis: both sides roomier than span toss a coin; otherwise the window
// goes to the roomier side, clamped; r mod 10 decides the direction.
TEST_F(Motion, TheBranchesOfATravellingAxis) {
    // vis 0.5, focus 0.5, margins 0.1, place 0.5: mid 0.5, lo 0.2, hi 0.8.
    static const struct {
        const char *name;
        float focus, span;
        long coin, r;
        float from, to;
    } kCases[] = {
        {"coin odd, toward", 0.5f, 0.2f, 1, 3, 0.7f, 0.5f},
        {"coin even, toward", 0.5f, 0.2f, 2, 9, 0.3f, 0.5f},
        {"coin odd, away (r mod 10 = 2)", 0.5f, 0.2f, 3, 12, 0.5f, 0.7f},
        {"coin even, away (r mod 10 = 0)", 0.5f, 0.2f, 4, 10, 0.5f, 0.3f},
        // focus 0.65: mid 0.8, lo 0.5, hi 1: behind 0.3 is roomier than
        // ahead 0.2, so backward, clamped to lo.
        {"roomier behind, clamped", 0.65f, 0.5f, -1, 5, 0.5f, 0.8f},
        // focus 0.3: mid 0.1, lo 0, hi 0.4: ahead 0.3 > behind 0.1.
        {"roomier ahead, clamped", 0.3f, 0.5f, -1, 5, 0.4f, 0.1f},
    };
    for (const auto &c : kCases) {
        if (c.coin >= 0)
            script({c.coin, c.r});
        else
            script({c.r});
        float from = -1, to = -1;
        plan_axis(0.5f, c.focus, 0.1f, 0.1f, 0.5f, true, c.span, &from, &to);
        EXPECT_NEAR(from, c.from, 1e-6) << c.name;
        EXPECT_NEAR(to, c.to, 1e-6) << c.name;
        EXPECT_TRUE(g_draws.empty()) << c.name;
    }
}

// Without travel: two independent offsets of up to 0.12, clamped to lo..hi;
// conflicting margins fix the plan at mid; a whole axis in view is centred.
TEST_F(Motion, DriftConflictsAndAWholeAxis) {
    float from, to;
    script({0, 2147483647});
    plan_axis(0.5f, 0.5f, 0.1f, 0.1f, 0.5f, false, 0.3f, &from, &to);
    EXPECT_NEAR(from, 0.38f, 1e-6);
    EXPECT_NEAR(to, 0.62f, 1e-6);

    // vis 0.5, focus 0.5, before 0.45, after 0.45: lo 1 > hi 0.1: both mid.
    script({0, 2147483647});
    plan_axis(0.5f, 0.5f, 0.45f, 0.45f, 0.5f, false, 0.3f, &from, &to);
    EXPECT_FLOAT_EQ(from, 0.5f);
    EXPECT_FLOAT_EQ(to, 0.5f);

    script({});
    plan_axis(0.9995f, 0.1f, 0.1f, 0.1f, 0.5f, true, 0.3f, &from, &to);
    EXPECT_EQ(from, 0.5f);
    EXPECT_EQ(to, 0.5f);
}

// A photo of the view's shape overhangs by 4-6 %: nothing travels, both axes
// drift (four frand draws). A view 20 pixels wide overhangs by 1 pixel or
// less, where span is 1 instead of a division.
TEST_F(Motion, AMatchingPhotoOnlyDrifts) {
    PWSlide s;
    s.width = 1920;
    s.height = 1200;
    s.focusX = s.focusY = 0.5f;
    script({0, 0, 0, 1, 2, 3, 4});
    plan_slide(s, 0, 1920, 1200, false, 9.5);
    EXPECT_EQ(g_drawn, 7);
    EXPECT_EQ(s.fadeIn, float(kPWFirstFadeSeconds));
    EXPECT_DOUBLE_EQ(s.life, kPWFirstFadeSeconds + 9.5 + kPWFadeOverBaseSeconds);  // 15.5
    EXPECT_FLOAT_EQ(s.z0, 1.08f);  // even draw: zoom out, near to far
    EXPECT_FLOAT_EQ(s.z1, 1.0f);

    s.width = 20;
    s.height = 12;
    script({0, 0, 0, 1, 2, 3, 4});
    plan_slide(s, 0, 20, 12, true, 9.5);
    for (float v : {s.x0, s.x1, s.y0, s.y1}) EXPECT_TRUE(std::isfinite(v));
}

// At t = 1 the plan gives z1, x1, y1; past the end it slows to rest: t = 2
// acts as 1.1498, and no time goes beyond 1.15.
TEST_F(Motion, EvaluationAtAndPastTheEnd) {
    PWSlide s;
    s.width = 2000;
    s.height = 1000;
    s.start = 10;
    s.life = 10;
    s.z0 = 1.2f;
    s.z1 = 1.32f;
    s.x0 = 0.2f;
    s.x1 = 0.6f;
    s.y0 = 0.8f;
    s.y1 = 0.4f;
    const float W = 1000, H = 500;  // scale 0.5 x zoom
    static const struct {
        double at, t;
    } kCases[] = {{5, 0}, {10, 0}, {15, 0.5}, {20, 1}, {30, 1.1498}, {1e6, 1.15}};
    for (const auto &c : kCases) {
        PWPlanWindow w = evaluate_plan(s, c.at, W, H);
        double z = 1.2 * std::pow(1.1, c.t);
        EXPECT_NEAR(w.vw, W / (0.5 * z), 0.05) << "at " << c.at;
        EXPECT_NEAR(w.sx / (2000 - w.vw), 0.2 + 0.4 * c.t, 1e-4) << "at " << c.at;
        EXPECT_NEAR(w.sy / (1000 - w.vh), 0.8 - 0.4 * c.t, 1e-4) << "at " << c.at;
    }
    // Never beyond 1.15, and never moving back.
    float last = 0;
    for (double at = 20; at < 100; at += 0.5) {
        PWPlanWindow w = evaluate_plan(s, at, W, H);
        float px = w.sx / (2000 - w.vw);
        EXPECT_GE(px, last);
        EXPECT_LE(px, 0.2f + 0.4f * 1.15f + 1e-5f);
        last = px;
    }
}

}  // namespace
