// The settings as they are read (each within its range), and the pages that
// show them saying what PWSettings.h holds: the XScreenSaver settings page
// (its slider and check box) and the manual page. The pages are written by
// hand; these tests catch one left behind when a key, a default or a range
// changes.
#include "PWSettings.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "PWMemoryDefaults.h"

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The element of xml that begins with start, up to its "/>"; "" when none.
std::string element(const std::string &xml, const std::string &start) {
    size_t at = xml.find(start);
    if (at == std::string::npos) return "";
    size_t end = xml.find("/>", at);
    return end == std::string::npos ? "" : xml.substr(at, end - at);
}

// The value of the attribute name in element; "(none)" when it has none.
std::string attribute(const std::string &element, const std::string &name) {
    std::string lead = " " + name + "=\"";
    size_t at = element.find(lead);
    if (at == std::string::npos) return "(none)";
    at += lead.size();
    return element.substr(at, element.find('"', at) - at);
}

}  // namespace

TEST(PWSettingsTest, IntegersReadWithinTheirRange) {
    static const struct {
        const PWSetting *setting;
        std::optional<PWDefaultValue> stored;  // nullopt: nothing stored
        long long want;
    } kCases[] = {
        {&PWSettings::kSeconds, std::nullopt, 12},  // the registered value
        {&PWSettings::kSeconds, 20LL, 20},
        {&PWSettings::kSeconds, 5LL, 5},
        {&PWSettings::kSeconds, 30LL, 30},
        {&PWSettings::kSeconds, 3LL, 5},
        {&PWSettings::kSeconds, 100LL, 30},
        {&PWSettings::kSeconds, -7LL, 5},
        {&PWSettings::kSeconds, LLONG_MIN, 5},
        {&PWSettings::kSeconds, std::string("25"), 25},  // typed into the file by hand
        {&PWSettings::kSeconds, std::string("abc"), 5},  // reads as 0
        {&PWSettings::kCacheLimitMB, std::nullopt, 1024},
        {&PWSettings::kCacheLimitMB, 0LL, 50},
        {&PWSettings::kCacheLimitMB, LLONG_MAX, LLONG_MAX},  // no upper end
    };
    for (const auto &c : kCases) {
        PWMemoryDefaults defaults;
        PWRegisterDefaults(defaults);
        if (auto *n = c.stored ? std::get_if<long long>(&*c.stored) : nullptr)
            defaults.setInteger(*n, c.setting->key);
        if (auto *t = c.stored ? std::get_if<std::string>(&*c.stored) : nullptr)
            defaults.setString(*t, c.setting->key);
        EXPECT_EQ(PWReadInteger(defaults, *c.setting), c.want) << c.setting->key << " " << c.want;
    }
}

TEST(PWSettingsTest, BooleansAndStringsReadAsStored) {
    PWMemoryDefaults defaults;
    PWRegisterDefaults(defaults);
    EXPECT_TRUE(PWReadBool(defaults, PWSettings::kShowTitles)) << "registered as YES";
    EXPECT_FALSE(PWReadBool(defaults, PWSettings::kDebug)) << "not registered";
    EXPECT_EQ(PWReadString(defaults, PWSettings::kFeedURL), "") << "nothing stored";
    defaults.setBool(false, "ShowTitles");
    defaults.setString("yes", "Debug");
    defaults.setString("https://birds.test/planet.json", "FeedURL");
    EXPECT_FALSE(PWReadBool(defaults, PWSettings::kShowTitles));
    EXPECT_TRUE(PWReadBool(defaults, PWSettings::kDebug));
    EXPECT_EQ(PWReadString(defaults, PWSettings::kFeedURL), "https://birds.test/planet.json");
}

// The command line's texts of a range come from the row, whatever it holds.
TEST(PWSettingsTest, RangeTextFollowsTheRow) {
    EXPECT_EQ(PWSettingRange(PWSettings::kSeconds, " to "), "5 to 30");
    constexpr PWSetting kOther{.key = "Other", .min = 1, .max = 120};
    EXPECT_EQ(PWSettingRange(kOther, "-"), "1-120");
}

TEST(PWSettingsTest, XScreenSaverPageFollowsTheSettings) {
    std::string xml = slurp(PW_SOURCE_DIR "/resources/perlwing-photos.xml");
    ASSERT_FALSE(xml.empty());
    const PWSetting &seconds = PWSettings::kSeconds;
    std::string slider = element(xml, "<number id=\"seconds\"");
    ASSERT_FALSE(slider.empty()) << "no seconds slider";
    EXPECT_EQ(attribute(slider, "low"), std::to_string(seconds.min));
    EXPECT_EQ(attribute(slider, "high"), std::to_string(seconds.max));
    EXPECT_EQ(attribute(slider, "default"), std::to_string(seconds.byDefault));
    EXPECT_EQ(attribute(slider, "_low-label"), std::to_string(seconds.min) + " seconds");
    EXPECT_EQ(attribute(slider, "_high-label"), std::to_string(seconds.max) + " seconds");
    EXPECT_EQ(attribute(slider, "arg"), "--seconds %");

    // A check box with only arg-unset starts checked: titles are on by default.
    std::string titles = element(xml, "<boolean id=\"titles\"");
    ASSERT_FALSE(titles.empty()) << "no titles check box";
    ASSERT_EQ(PWSettings::kShowTitles.byDefault, 1);
    EXPECT_EQ(attribute(titles, "arg-unset"), "--no-titles");
    EXPECT_EQ(attribute(titles, "arg-set"), "(none)");
}

TEST(PWSettingsTest, ManualPageFollowsTheSettings) {
    std::string page = slurp(PW_SOURCE_DIR "/resources/perlwing-photos.6.in");
    ASSERT_FALSE(page.empty());
    const PWSetting &seconds = PWSettings::kSeconds, &limit = PWSettings::kCacheLimitMB;
    std::string range = "(" + std::to_string(seconds.min) + " to " + std::to_string(seconds.max);
    EXPECT_NE(page.find("seconds (" + range.substr(1) + ")"), std::string::npos)
        << "--seconds " << range;
    EXPECT_NE(page.find(range + ", default " + std::to_string(seconds.byDefault) + ")"),
              std::string::npos)
        << "Seconds " << range;
    EXPECT_NE(page.find("at least " + std::to_string(limit.min) + ", default " +
                        std::to_string(limit.byDefault)),
              std::string::npos)
        << "CacheLimitMB";
    // Every key is named in the SETTINGS section.
    size_t section = page.find(".SH SETTINGS");
    ASSERT_NE(section, std::string::npos);
    std::string settings = page.substr(section, page.find(".SH", section + 1) - section);
    for (const PWSetting *s : PWSettings::kAll)
        EXPECT_NE(settings.find(std::string(".B ") + s->key + "\n"), std::string::npos) << s->key;
}
