// The log: every line carries the program's name, whatever its level; debug
// lines appear only while debug lines are on.
#include "PWLog.h"

#include <gtest/gtest.h>

TEST(PWLogTest, EveryLevelWritesOneLineWithTheNameAndDebugOnlyWhenOn) {
    struct Case {
        PWLogLevel level;
        bool debugOn;
        const char *expected;
    } cases[] = {
        {PWLogLevel::kError, false, "Perlwing Photos: 1 error\n"},
        {PWLogLevel::kWarning, false, "Perlwing Photos: 1 warning\n"},
        {PWLogLevel::kInfo, false, "Perlwing Photos: 1 info\n"},
        {PWLogLevel::kDebug, false, ""},
        {PWLogLevel::kDebug, true, "Perlwing Photos: 1 debug\n"},
        {PWLogLevel::kError, true, "Perlwing Photos: 1 error\n"},
    };
    // Indexed by the level's number, so this order has to follow the enum: error, warning, info,
    // debug.
    const char *names[] = {"error", "warning", "info", "debug"};
    for (const Case &c : cases) {
        PWLogShowDebug(c.debugOn);
        // Reading the captured text also ends the capture, so each case starts a new one.
        testing::internal::CaptureStderr();
        PWLog(c.level, "%d %s", 1, names[int(c.level)]);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        EXPECT_EQ(PWLogShowsDebug(), c.debugOn);
    }
    // The switch outlives the test, so it is turned off again for whatever runs next in the
    // process.
    PWLogShowDebug(false);
}

TEST(PWLogTest, ALongLineIsCutNotOverrun) {
    // Much longer than the 1100 bytes the finished line must stay under.
    std::string word(3000, 'w');
    testing::internal::CaptureStderr();
    PWLog(PWLogLevel::kWarning, "%s", word.c_str());
    std::string line = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(line.rfind("Perlwing Photos: www", 0), 0u);
    // The newline must survive the cut, or the next message would continue on the same line.
    EXPECT_EQ(line.back(), '\n');
    EXPECT_LT(line.size(), 1100u);
}
