// Captions and the waiting note: sizes derived from the view, the image's
// geometry from the measured lines, the shadow, premultiplied pixels, and
// titles that do not fit.
#include "PWCaption.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

// Every pixel premultiplied: no colour channel above its alpha.
void expectPremultiplied(const PWText &t) {
    int bad = 0;
    for (int i = 0; i < t.width * t.height; i++) {
        const uint8_t *p = &t.pixels[size_t(i) * 4];
        if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) bad++;
    }
    EXPECT_EQ(bad, 0) << "pixels with a colour above their alpha";
}

// The bounding box of pixels whose channel (3 alpha, 1 green: the white
// text without its black shadow) is above min.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Box inkBox(const PWText &t, uint8_t min, int channel = 3) {
    Box b;
    for (int y = 0; y < t.height; y++)
        for (int x = 0; x < t.width; x++)
            if (t.pixels[(size_t(y) * t.width + x) * 4 + channel] > min) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

TEST(PWCaption, SizesFollowTheView) {
    static const struct {
        float width, height;
        float title, subtitle, kerning, gap, blur;
        int pad;
        float note;
    } kCases[] = {
        {1920, 1200, 52, 19, 2.66f, 4, 7.2f, 17, 28},
        {400, 300, 13, 7, 0.98f, 1, 1.8f, 6, 8},
        {160, 100, 9, 7, 0.98f, 0, 1.5f, 5, 8},  // a tiny preview: every minimum
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        PWTextStyle s = caption_style("Wren", "May 2021 · Planet", c.width, c.height);
        EXPECT_EQ(s.a.font.size, c.title);
        EXPECT_EQ(s.a.alpha, 1.0f);
        EXPECT_EQ(s.a.kerning, 0.0f);
        ASSERT_TRUE(s.b);
        EXPECT_EQ(s.b->font.size, c.subtitle);
        EXPECT_FLOAT_EQ(s.b->kerning, c.kerning);
        EXPECT_EQ(s.b->alpha, 0.78f);
        EXPECT_EQ(s.gap, c.gap);
        EXPECT_FLOAT_EQ(s.blur, c.blur);

        auto t = make_caption("Wren", "May 2021 · Planet", c.width, c.height);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->pad, c.pad);
        PWTextSize sa = PWMeasureText(s.a), sb = PWMeasureText(*s.b);
        EXPECT_EQ(t->width, int(std::ceil(std::max(sa.width, sb.width) + 2.0f * c.pad)));
        EXPECT_EQ(t->height, int(std::ceil(2.0f * c.pad + c.gap + sb.height + sa.height)));
        EXPECT_EQ(t->texture, 0u);
        expectPremultiplied(*t);

        PWTextStyle n = note_style("Waiting for the network", c.height);
        EXPECT_EQ(n.a.font.size, c.note);
        EXPECT_EQ(n.a.alpha, 0.62f);
        EXPECT_FALSE(n.b);
        auto note = make_note("Waiting for the network", c.height);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->pad, 6);
        EXPECT_EQ(note->height, int(std::ceil(12 + PWMeasureText(n.a).height)));
        expectPremultiplied(*note);
    }
}

// The lines sit inside the margin: nothing but shadow within pad of the
// edges, the subtitle at the bottom, the title above it.
TEST(PWCaption, LinesAndMarginsAreWhereTheyBelong) {
    PWTextStyle s = caption_style("Goldcrest", "", 1920, 1200);
    EXPECT_FALSE(s.b) << "an empty subtitle gives one line";
    auto one = make_caption("Goldcrest", "", 1920, 1200);
    ASSERT_TRUE(one);
    PWTextSize sa = PWMeasureText(s.a);
    EXPECT_EQ(one->height, int(std::ceil(34 + sa.height)));

    auto two = make_caption("Goldcrest", "A much longer subtitle line, far wider than the title",
                            1920, 1200);
    ASSERT_TRUE(two);
    PWTextStyle s2 = caption_style(
        "Goldcrest", "A much longer subtitle line, far wider than the title", 1920, 1200);
    PWTextSize sb = PWMeasureText(*s2.b);
    ASSERT_GT(sb.width, sa.width);
    EXPECT_EQ(two->width, int(std::ceil(sb.width + 34))) << "as wide as the subtitle";

    // White ink (the text itself, not its black shadow) stays inside the
    // margin; the title's ink is above the subtitle's.
    for (const auto *t : {one.get(), two.get()}) {
        Box ink = inkBox(*t, 64, 1);
        ASSERT_GE(ink.right, 0) << "no text drawn";
        EXPECT_GE(ink.left, t->pad);
        EXPECT_GE(ink.top, t->pad - 2) << "glyphs may rise a little above the font's ascent";
        EXPECT_LT(ink.right, t->width - t->pad);
        EXPECT_LT(ink.bottom, t->height - t->pad);
        // The shadow reaches into the margin below the text but never to the
        // image's edge.
        Box any = inkBox(*t, 0);
        EXPECT_GT(any.bottom, ink.bottom);
        EXPECT_GT(any.left, 0);
        EXPECT_LT(any.bottom, t->height - 1);
    }
    // In the two-line image the subtitle's ink begins below the one-line
    // title's height from the top.
    int subtitleTop = two->height - two->pad - int(std::ceil(sb.height));
    int inkBelow = 0;
    for (int y = subtitleTop; y < two->height - two->pad; y++)
        for (int x = two->pad; x < two->width - two->pad; x++)
            inkBelow += two->pixels[(size_t(y) * two->width + x) * 4 + 1] > 64;
    EXPECT_GT(inkBelow, 0) << "the subtitle is at the bottom";
}

TEST(PWCaption, ShadowIsBlackOnePixelDown) {
    // Without blur the shadow is the text's own shape moved one row down:
    // black at 0.6 of the text's alpha, below the ink and never above it.
    PWStyledText text{"HI", font_named("Helvetica", 40, "Helvetica"), 1, 1, 0};
    auto t = make_text(text, nullptr, 0, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pad, 2);
    Box ink = inkBox(*t, 0, 1);
    Box all = inkBox(*t, 0);
    EXPECT_EQ(all.top, ink.top) << "no shadow above the text";
    EXPECT_EQ(all.bottom, ink.bottom + 1);
    int darkest = 0;
    for (int x = 0; x < t->width; x++) {
        const uint8_t *p = &t->pixels[(size_t(all.bottom) * t->width + x) * 4];
        EXPECT_EQ(p[0] | p[1] | p[2], 0) << "the shadow is black";
        darkest = std::max<int>(darkest, p[3]);
    }
    EXPECT_NEAR(darkest, 153, 2) << "alpha 0.6";

    // With blur the shadow spreads into the margin, above the text too.
    auto blurred = make_text(text, nullptr, 0, 4);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->pad, 10);
    Box spread = inkBox(*blurred, 0);
    EXPECT_LT(spread.top, ink.top - 2 + 8);
    expectPremultiplied(*blurred);
}

TEST(PWCaption, LongTitlesShrinkThenStayWhole) {
    const float W = 1920, H = 1200, maxWidth = W * 0.8f;
    // A title that fits at some size between 9 and 52 gets the largest size
    // that fits.
    std::string medium = "The Eurasian Blue Tit at the Feeder in the Early Morning Light, Winter";
    PWTextStyle s = caption_style(medium, "", W, H);
    ASSERT_LT(s.a.font.size, 52);
    ASSERT_GT(s.a.font.size, 9);
    EXPECT_LE(PWMeasureText(s.a).width, maxWidth);
    PWStyledText bigger = s.a;
    bigger.font = font_named("HelveticaNeue-Light", s.a.font.size + 1, "Helvetica");
    EXPECT_GT(PWMeasureText(bigger).width, maxWidth);

    // One too wide even at 9 stays at 9 and is drawn whole, past 80 %.
    std::string longest;
    while (longest.size() < 800) longest += "Long-tailed Tit ";
    longest += "END";
    PWTextStyle l = caption_style(longest, "", W, H);
    EXPECT_EQ(l.a.font.size, 9);
    auto t = make_caption(longest, "", W, H);
    ASSERT_TRUE(t);
    PWTextSize sl = PWMeasureText(l.a);
    EXPECT_GT(sl.width, maxWidth);
    EXPECT_EQ(t->width, int(std::ceil(sl.width + 2.0f * t->pad)));
    EXPECT_EQ(t->height, int(std::ceil(2.0f * t->pad + sl.height))) << "one line, not wrapped";
    Box ink = inkBox(*t, 64);
    EXPECT_GT(ink.right, t->width - t->pad - 12) << "the end of the title is drawn";

    // Newlines do not start a second line either.
    PWTextStyle nl = caption_style("Robin\nRedbreast", "", W, H);
    PWTextStyle flat = caption_style("Robin", "", W, H);
    EXPECT_EQ(PWMeasureText(nl.a).height, PWMeasureText(flat.a).height);
}

TEST(PWCaption, NoSurfaceNoImage) {
    // Wider than any drawing surface: no image, and no crash.
    std::string endless;
    while (endless.size() < 12000) endless += "Wren ";
    EXPECT_EQ(make_caption(endless, "", 1920, 1200), nullptr);
    EXPECT_EQ(make_note(endless, 1200), nullptr);
}

TEST(PWCaption, FontNames) {
    // The Helvetica family here is Nimbus Sans, which has no light weight:
    // the light name falls back to the second name's regular weight.
    static const struct {
        const char *name, *second;
        const char *family;  // "" = the system font
        int weight;
    } kCases[] = {
        {"HelveticaNeue-Light", "Helvetica", "Nimbus Sans", 400},
        {"HelveticaNeue", "Helvetica", "Nimbus Sans", 400},
        {"Helvetica", "Helvetica", "Nimbus Sans", 400},
        {"Helvetica-Bold", "Helvetica", "Nimbus Sans", 700},
        {"NoSuchFont-Light", "Helvetica", "Nimbus Sans", 400},
        {"NoSuchFont", "NorThisOne", "", 400},
        {"DejaVuSans", "Helvetica", "DejaVu Sans", 400},  // blanks do not count, as in fontconfig
        {"DejaVu Sans-Bold", "Helvetica", "DejaVu Sans", 700},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        PWFont f = font_named(c.name, 21, c.second);
        EXPECT_EQ(f.family, c.family);
        EXPECT_EQ(f.weight, c.weight);
        EXPECT_EQ(f.size, 21);
    }
}

}  // namespace
