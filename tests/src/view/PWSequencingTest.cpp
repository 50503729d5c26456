// The view's sequencing in simulated time: when slides fade in and go, when
// captions leave and come back, when the waiting note shows, and what is
// ignored. A scripted source hands slides in between frames.
#include <gtest/gtest.h>

#include <cmath>

#include "PWShowTimings.h"
#include "ViewHarness.h"

namespace {

constexpr double kFrame = 1.0 / kPWFramesPerSecond;

std::shared_ptr<PWSlide> Slide(const std::string &article, const std::string &title = "") {
    return MakeFlatSlide(120, 80, 40, 80, 160, article, title);
}

class SlideEverySeconds : public testing::TestWithParam<int> {};

// The source answers every want at once; each slide is from a new article.
TEST_P(SlideEverySeconds, FirstFadesInOverThreeAndAHalfThenOneEverySSeconds) {
    const int S = GetParam();
    ViewHarness h;
    h.defaults->setInteger(S, "Seconds");
    PWSaverView &v = h.start();
    ASSERT_TRUE(v.isGLReady());
    ASSERT_EQ(h.source().wants, 1);

    std::vector<std::shared_ptr<PWSlide>> delivered;
    std::vector<double> starts;    // simulated seconds of each promotion
    std::vector<double> baseFrom;  // when each slide became the base
    h.runUntil(4.0 * S + 3, [&] {
        if (v.incomingSlide() && (starts.size() < delivered.size()) &&
            v.incomingSlide() == delivered[starts.size()]) {
            starts.push_back(h.t);
            EXPECT_DOUBLE_EQ(v.incomingSlide()->start, ViewHarness::kOrigin + h.t);
        }
        if (v.baseSlide() && baseFrom.size() < delivered.size() &&
            v.baseSlide() == delivered[baseFrom.size()])
            baseFrom.push_back(h.t);
        while (int(delivered.size()) < h.source().wants) {
            delivered.push_back(Slide("article-" + std::to_string(delivered.size())));
            h.deliver(delivered.back());
        }
    });

    ASSERT_GE(starts.size(), 4u);
    // Promoted on the frame after its delivery, over nothing.
    EXPECT_NEAR(starts[0], 2 * kFrame, 1e-9);
    EXPECT_FLOAT_EQ(delivered[0]->fadeIn, float(kPWFirstFadeSeconds));
    EXPECT_NEAR(baseFrom[0] - starts[0], kPWFirstFadeSeconds, kFrame + 1e-9);
    EXPECT_GE(baseFrom[0] - starts[0], kPWFirstFadeSeconds - 1e-9);
    // The second S + 1 s after the first (its fade is 1 s longer), then one
    // every S seconds.
    constexpr double kLonger = kPWFirstFadeSeconds - kPWFadeOverBaseSeconds;
    EXPECT_GE(starts[1] - starts[0], S + kLonger - 1e-9);
    EXPECT_LE(starts[1] - starts[0], S + kLonger + kFrame + 1e-9);
    for (size_t i = 2; i < starts.size(); i++) {
        EXPECT_GE(starts[i] - starts[i - 1], S - 1e-9) << "slide " << i;
        EXPECT_LE(starts[i] - starts[i - 1], S + kFrame + 1e-9) << "slide " << i;
        EXPECT_FLOAT_EQ(delivered[i]->fadeIn, float(kPWFadeOverBaseSeconds));
    }
    // One want per promotion plus the first; a slide's texture goes when
    // the slide after it has faded in.
    EXPECT_EQ(h.source().wants, int(starts.size()) + 1);
    for (size_t i = 0; i + 2 < starts.size(); i++) {
        EXPECT_EQ(delivered[i]->texture, 0u) << "slide " << i;
        EXPECT_NEAR(delivered[i]->life,
                    delivered[i]->fadeIn + (S - kPWFadeOverBaseSeconds) + kPWFadeOverBaseSeconds,
                    1e-9);
    }
    EXPECT_NE(v.baseSlide()->texture, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seconds, SlideEverySeconds, testing::Values(5, 12));

// Two slides of different articles: the first caption comes 0.4 s after the
// first fade-in, leaves 1.3 s before the second is due and is gone before it;
// the second caption comes 0.4 s after the second fade-in.
TEST(Sequencing, CaptionsLeaveBeforeTheChangeAndReturnAfterTheFade) {
    ViewHarness h;  // "Seconds" 12: hold 9.5
    PWSaverView &v = h.start();
    h.deliver(Slide("heron", "Grey Heron"));
    double s0 = -1, outAt = -1, goneAt = -1, s1 = -1, firstShown = -1, fullAt = -1;
    std::shared_ptr<PWText> first;
    h.runUntil(40, [&] {
        if (s0 < 0 && v.incomingSlide()) {
            s0 = h.t;
            first = v.captionText();
            h.deliver(Slide("kingfisher", "Common Kingfisher"));
        }
        if (first && v.captionText() == first) {
            if (firstShown < 0 && v.captionLevel() > 0) firstShown = h.t;
            if (fullAt < 0 && v.captionLevel() == 1) fullAt = h.t;
            if (outAt < 0 && v.captionLeaving()) outAt = h.t;
            if (outAt >= 0 && goneAt < 0 && v.captionLevel() == 0) goneAt = h.t;
        }
        if (s0 >= 0 && s1 < 0 && v.incomingSlide() && v.incomingSlide()->articleID == "kingfisher")
            s1 = h.t;
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(h.captionsMade, (std::vector<std::string>{"Grey Heron", "Common Kingfisher"}));
    // The first caption: from 3.9 s after the promotion, full 1.8 s later.
    EXPECT_NEAR(firstShown - s0, kPWFirstFadeSeconds + kPWCaptionDelaySeconds, 1.5 * kFrame);
    EXPECT_NEAR(fullAt - firstShown, kPWCaptionFadeInSeconds, 2.5 * kFrame);
    // The change is due 13 s after the first promotion.
    EXPECT_NEAR(s1 - s0, 13, kFrame + 1e-9);
    EXPECT_NEAR(s1 - outAt, kPWCaptionFadeOutSeconds + kPWCaptionLeadSeconds, 1.5 * kFrame);
    EXPECT_NEAR(s1 - goneAt, kPWCaptionLeadSeconds, 2.5 * kFrame);
    // The new caption, not yet shown, from 0.4 s after the 2.5 s fade-in.
    EXPECT_NE(v.captionText(), first);
    EXPECT_DOUBLE_EQ(v.captionStart(),
                     ViewHarness::kOrigin + s1 + kPWFadeOverBaseSeconds + kPWCaptionDelaySeconds);
    EXPECT_EQ(first->texture, 0u);
}

// A late slide of another article: the caption leaves first, and the
// promotion comes in the frame after the caption reached 0, not before.
TEST(Sequencing, APromotionWaitsForTheCaptionToFadeToZero) {
    ViewHarness h;
    PWSaverView &v = h.start();
    h.deliver(Slide("heron", "Grey Heron"));
    h.runUntil(20);  // the next slide is due at 13 s, but none has come
    ASSERT_TRUE(v.baseSlide());
    ASSERT_FLOAT_EQ(v.captionLevel(), 1);
    double deliveredAt = h.t;
    h.deliver(Slide("kingfisher", "Common Kingfisher"));
    float before = 1;  // the caption's level when the previous frame ended
    double promotedAt = -1, zeroAt = -1;
    h.runUntil(25, [&] {
        if (promotedAt < 0 && v.incomingSlide()) {
            promotedAt = h.t;
            EXPECT_EQ(before, 0.0f) << "promoted while the caption showed";
        }
        if (promotedAt < 0) {
            EXPECT_TRUE(v.captionLeaving());
            if (zeroAt < 0 && v.captionLevel() == 0) zeroAt = h.t;
            before = v.captionLevel();
        }
    });
    ASSERT_GT(promotedAt, 0);
    EXPECT_NEAR(zeroAt - deliveredAt, kPWCaptionFadeOutSeconds, 1.5 * kFrame);
    EXPECT_NEAR(promotedAt - zeroAt, kFrame, 1e-9);
}

// A large frame gap takes the caption's level to exactly 0 (by clamping)
// before the due time; at the due time the promotion is then not held.
TEST(Sequencing, ACaptionLevelOfExactlyZeroDoesNotHold) {
    ViewHarness h;
    PWSaverView &v = h.start();
    h.deliver(Slide("heron", "Grey Heron"));
    h.frameAt(1);  // promoted at 1 s: the next is due at 14 s
    h.deliver(Slide("kingfisher", "Common Kingfisher"));
    h.frameAt(8);  // the caption has faded in fully
    ASSERT_FLOAT_EQ(v.captionLevel(), 1);
    h.frameAt(12.8);  // within 1.3 s of due: leaving, 1 - 4.8 / 1.2 clamped
    ASSERT_TRUE(v.captionLeaving());
    ASSERT_EQ(v.captionLevel(), 0.0f);
    h.frameAt(13.9);
    ASSERT_FALSE(v.incomingSlide());
    h.frameAt(14);
    ASSERT_TRUE(v.incomingSlide());
    EXPECT_EQ(v.incomingSlide()->articleID, "kingfisher");
}

// Two deliveries before a promotion: the second is shown; the first loses
// its texture at once and is released when the frame has been presented.
TEST(Sequencing, OfTwoEarlyDeliveriesTheSecondIsShown) {
    ViewHarness h;
    PWSaverView &v = h.start();
    auto first = Slide("heron");
    std::weak_ptr<PWSlide> firstAlive = first;
    h.deliver(std::move(first));
    h.deliver(Slide("kingfisher"));
    EXPECT_EQ(firstAlive.lock()->texture, 0u);
    h.frameAt(kFrame);
    EXPECT_TRUE(firstAlive.expired());
    ASSERT_TRUE(v.incomingSlide());
    EXPECT_EQ(v.incomingSlide()->articleID, "kingfisher");
    EXPECT_EQ(h.source().wants, 2);
}

// A slide of the base's article is promoted on time and keeps the caption.
TEST(Sequencing, ASlideOfTheSameArticleIsPromotedOnTimeAndKeepsTheCaption) {
    ViewHarness h;
    PWSaverView &v = h.start();
    h.deliver(Slide("heron", "Grey Heron"));
    h.frameAt(1);  // promoted: due at 14 s
    h.deliver(Slide("heron", "Grey Heron"));
    EXPECT_EQ(h.captionsMade.size(), 1u);  // no caption for the second
    h.runUntil(13.99);
    std::shared_ptr<PWText> caption = v.captionText();
    ASSERT_TRUE(caption);
    EXPECT_FLOAT_EQ(v.captionLevel(), 1);
    EXPECT_FALSE(v.captionLeaving());
    EXPECT_FALSE(v.incomingSlide());
    h.runUntil(14);
    ASSERT_TRUE(v.incomingSlide());
    EXPECT_EQ(v.captionText(), caption);
    EXPECT_FLOAT_EQ(v.captionLevel(), 1);
}

// A stop clears everything, the last article included: after a new start
// the same article gets its caption again, and the old source is ignored.
TEST(Sequencing, StopAndStartBeginAfreshAndIgnoreTheStoppedSource) {
    ViewHarness h;
    PWSaverView &v = h.start();
    h.deliver(Slide("heron", "Grey Heron"));
    h.runUntil(2);
    v.stopAnimation();
    FakeSource &old = h.source();
    EXPECT_TRUE(old.stopped);
    EXPECT_FALSE(v.baseSlide() || v.incomingSlide() || v.pendingSlide() || v.captionText());
    EXPECT_EQ(v.lastDeliveredArticle(), std::nullopt);

    v.startAnimation();
    ASSERT_EQ(h.sources.size(), 2u);
    EXPECT_EQ(h.source().wants, 1);
    auto stale = Slide("owl", "Tawny Owl");
    std::weak_ptr<PWSlide> staleAlive = stale;
    v.loaderDidLoad(&old, std::move(stale));
    v.loaderIsWaiting(&old, "offline");
    EXPECT_TRUE(staleAlive.expired());
    EXPECT_FALSE(v.pendingSlide());
    EXPECT_FALSE(v.noteText());

    h.deliver(Slide("heron", "Grey Heron"));
    EXPECT_EQ(h.captionsMade, (std::vector<std::string>{"Grey Heron", "Grey Heron"}));
    EXPECT_EQ(v.lastDeliveredArticle(), "heron");
}

// A caption held in full, then the titles turned off: the view is left half
// a caption fade-out later.
void turnTitlesOffHalfAFadeAgo(ViewHarness &h) {
    h.deliver(Slide("heron", "Grey Heron"));
    h.runUntil(8);
    ASSERT_FLOAT_EQ(h.view->captionLevel(), 1);
    h.defaults->setBool(false, "ShowTitles");
    h.view->readDefaults();
    h.runUntil(8 + kPWCaptionFadeOutSeconds / 2);
}

// With titles off no caption is made, and one on screen fades out.
TEST(Sequencing, TitlesOffMakesNoCaptionAndFadesTheShownOneOut) {
    ViewHarness h;
    PWSaverView &v = h.start();
    ASSERT_NO_FATAL_FAILURE(turnTitlesOffHalfAFadeAgo(h));
    EXPECT_NEAR(v.captionLevel(), 0.5, 0.01);
    h.runUntil(9.3);
    EXPECT_EQ(v.captionLevel(), 0.0f);
    h.deliver(Slide("kingfisher", "Common Kingfisher"));
    EXPECT_EQ(h.captionsMade.size(), 1u);
}

// Titles off and on again while a caption shows: it fades out, then back in
// at the fade-in's pace; turning the titles off does not send it away.
TEST(Sequencing, TitlesOnAgainBringTheCaptionBack) {
    ViewHarness h;
    PWSaverView &v = h.start();
    ASSERT_NO_FATAL_FAILURE(turnTitlesOffHalfAFadeAgo(h));
    h.defaults->setBool(true, "ShowTitles");
    v.readDefaults();
    EXPECT_NEAR(v.captionLevel(), 0.5, 0.01);
    h.runUntil(h.t + kPWCaptionFadeInSeconds / 4);
    EXPECT_NEAR(v.captionLevel(), 0.75, 0.01);
    EXPECT_FALSE(v.captionLeaving());
    h.runUntil(h.t + kPWCaptionFadeInSeconds / 4 + kFrame);
    EXPECT_FLOAT_EQ(v.captionLevel(), 1);
}

// The note shows only after 4 s of an empty screen, reaches full strength
// 1.5 s after it begins, and leaves within 1 s of a delivery.
TEST(Sequencing, TheNoteShowsAfterFourSecondsOfNothingAndLeavesWithASlide) {
    ViewHarness h;
    PWSaverView &v = h.start();
    h.frameAt(0.5);
    h.waiting("The photos cannot be fetched.");
    h.waiting("Another reason");  // ignored while a note exists
    EXPECT_EQ(h.notesMade, (std::vector<std::string>{"The photos cannot be fetched."}));
    double shownAt = -1, fullAt = -1;
    h.runUntil(7, [&] {
        if (shownAt < 0 && v.noteLevel() > 0) shownAt = h.t;
        if (fullAt < 0 && v.noteLevel() == 1) fullAt = h.t;
    });
    EXPECT_NEAR(shownAt, kPWNoteDelaySeconds, 1.5 * kFrame);
    EXPECT_NEAR(fullAt - shownAt, kPWNoteFadeInSeconds, 2.5 * kFrame);

    h.deliver(Slide("heron"));
    double goneAt = -1;
    h.runUntil(9, [&] {
        if (goneAt < 0 && !v.noteText()) goneAt = h.t;
    });
    EXPECT_NEAR(goneAt - 7, kPWNoteFadeOutSeconds, 2.5 * kFrame);
}

// A waiting message while slides are held makes a note that is dropped on
// the next frame without ever being shown.
TEST(Sequencing, ANoteWhileSlidesAreHeldIsDroppedUnseen) {
    ViewHarness h;
    PWSaverView &v = h.start();
    h.deliver(Slide("heron"));
    h.runUntil(6);
    h.waiting("offline");
    ASSERT_TRUE(v.noteText());
    std::weak_ptr<PWText> note = v.noteText();
    h.runUntil(6 + kFrame);
    EXPECT_FALSE(v.noteText());
    EXPECT_TRUE(note.expired());
    EXPECT_EQ(v.noteLevel(), 0.0f);
}

}  // namespace
