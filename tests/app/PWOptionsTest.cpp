// The command line's "--seconds": what it accepts, and the texts that name
// its range (its error and --help), which come from the "Seconds" row.
#include "PWOptions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Calls the option parser directly, without starting the program, through a helper that turns a
// list of strings into argc and argv. The range 5 to 30 is written out in the cases, the error
// text and the help line, so a changed range must be changed in each.
std::optional<PWOptions> parse(std::vector<std::string> args, std::string *error) {
    // The insertion can move the strings, so it has to come before their addresses are taken. No
    // null pointer ends argv; the count alone marks its end.
    args.insert(args.begin(), "perlwing-photos");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    return PWParseOptions(int(argv.size()), argv.data(), error);
}

}  // namespace

TEST(PWOptionsTest, SecondsTakesAWholeNumberWithinTheRange) {
    // The cases sit on both sides of each limit: 4 and 5, 30 and 31. "012" must be read as
    // decimal, since octal would give 10, which is also in range.
    static const struct {
        std::vector<std::string> args;
        std::optional<int> want;  // nullopt: refused
    } kCases[] = {
        {{"--seconds", "5"}, 5},
        {{"--seconds", "30"}, 30},
        {{"--seconds", "012"}, 12},
        {{"--seconds", "4"}, std::nullopt},
        {{"--seconds", "31"}, std::nullopt},
        {{"--seconds", "0"}, std::nullopt},
        {{"--seconds", "-10"}, std::nullopt},
        {{"--seconds", "12s"}, std::nullopt},
        {{"--seconds", "4294967308"}, std::nullopt},  // 12 past 32 bits: not wrapped
        {{"--seconds", ""}, std::nullopt},
        {{"--seconds"}, std::nullopt},
    };
    for (const auto &c : kCases) {
        std::string shown = c.args.size() > 1 ? c.args[1] : "(none)";
        SCOPED_TRACE(shown);
        std::string error;
        std::optional<PWOptions> options = parse(c.args, &error);
        if (c.want) {
            ASSERT_TRUE(options) << error;
            EXPECT_EQ(options->seconds, c.want);
        } else {
            EXPECT_FALSE(options);
            EXPECT_EQ(error, "--seconds needs a number of seconds from 5 to 30");
        }
    }
    std::string error;
    // Without the option the field stays empty instead of holding a default, so a caller can tell
    // the two apart.
    EXPECT_EQ(parse({}, &error)->seconds, std::nullopt) << "the stored setting applies";
}

TEST(PWOptionsTest, HelpNamesTheRangeOfSeconds) {
    // The line breaks at both ends pin the whole help line, not just part of it.
    EXPECT_NE(std::string(PWUsage()).find(
                  "\n  --seconds N     a new photo every N seconds (5-30), for this run only\n"),
              std::string::npos)
        << PWUsage();
}
