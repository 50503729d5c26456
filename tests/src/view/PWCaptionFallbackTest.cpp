// Captions on a system without any Helvetica: the system font draws them.
// This program sees only the DejaVu fonts, through a fontconfig file of its
// own set before fontconfig starts.
#include "PWCaption.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu";

TempDir &fontFolder() {
    static TempDir dir;
    return dir;
}

// Runs before main, so before anything asks fontconfig.
const bool kPrivateFonts = [] {
    TempDir &dir = fontFolder();
    dir.write("fonts.conf",
              std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                          "<fontconfig><dir>") +
                  kDejaVu + "</dir><cachedir>" + dir.file("cache") + "</cachedir></fontconfig>\n");
    setenv("FONTCONFIG_FILE", dir.file("fonts.conf").c_str(), 1);
    return true;
}();

TEST(PWCaptionFallback, SystemFontDrawsWhenNoHelveticaIsInstalled) {
    ASSERT_TRUE(kPrivateFonts);
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    EXPECT_FALSE(PWFontWithName("HelveticaNeue-Light", 28));
    EXPECT_FALSE(PWFontWithName("Helvetica", 28));
    EXPECT_EQ(font_named("HelveticaNeue-Light", 28, "Helvetica"), PWSystemFont(28));

    auto t = make_caption("Nuthatch", "June 2022", 1920, 1200);
    ASSERT_TRUE(t);
    int ink = 0;
    for (int i = 0; i < t->width * t->height; i++) ink += t->pixels[size_t(i) * 4 + 1] > 128;
    EXPECT_GT(ink, 200) << "the text is drawn";
    PWTextStyle s = caption_style("Nuthatch", "June 2022", 1920, 1200);
    EXPECT_EQ(s.a.font, PWSystemFont(52));
    EXPECT_EQ(s.b->font, PWSystemFont(19));
}

}  // namespace
