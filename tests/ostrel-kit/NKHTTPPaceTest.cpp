// The pace a body must keep, judged in simulated time: what arrived when,
// and from when on the body counts as too slow.

#include "NKHTTPPace.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using nkhttp::body_pace;
using nkhttp::kBodyPace;

constexpr size_t kKiB = 1024;

// Arrivals of n bytes at second t, from a body started at 0.
std::vector<std::pair<double, size_t>> steady(double from, double to, size_t perSecond) {
    std::vector<std::pair<double, size_t>> out;
    for (double t = from; t <= to; t += 1) out.push_back({t, perSecond});
    return out;
}

TEST(BodyPace, DeadlineAfterArrivals) {
    std::vector<std::pair<double, size_t>> gap = {{1, 100 * kKiB}, {40, 100 * kKiB}};
    const struct {
        const char *name;
        std::vector<std::pair<double, size_t>> arrivals;
        double deadline;  // after the last arrival, with 1 KiB/s over 30 s
        bool tooSlow;     // some bytes came after the deadline before them
    } kCases[] = {
        {"nothing yet: one window from the start", {}, 30, false},
        {"a byte short of a window's worth", {{1, 30 * kKiB - 1}}, 30, false},
        // Counted at the end of their quarter-second step: in the server's favour.
        {"a window's worth: one window after it came", {{1, 30 * kKiB}}, 31.25, false},
        {"exactly 1 KiB/s holds", steady(1, 60, kKiB), 61.25, false},
        {"0.9 KiB/s fails once the first window closes", steady(1, 31, 922), 30, true},
        {"a burst, then silence", {{0.1, kKiB * kKiB}}, 30.25, false},
        // The average is well above 1 KiB/s; the 39 seconds between are not.
        {"a window without bytes between two bursts", gap, 70.25, true},
        {"late by a moment", {{30.001, 30 * kKiB}}, 60.25, true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        body_pace pace(0, kBodyPace);
        bool slow = false;
        for (auto [t, n] : c.arrivals) {
            slow = slow || pace.too_slow(t);
            pace.note(t, n);
        }
        EXPECT_DOUBLE_EQ(pace.deadline(), c.deadline);
        EXPECT_EQ(slow, c.tooSlow);
    }
}

// However many reads, only the steps of the last window are kept: a server
// that sends a byte a millisecond for an hour is judged like any other.
TEST(BodyPace, LongTrickleAtThePace) {
    body_pace pace(0, {1, 1000});  // 1000 bytes a second
    for (int ms = 1; ms <= 3600 * 1000; ms++) {
        ASSERT_FALSE(pace.too_slow(ms / 1000.0)) << ms;
        pace.note(ms / 1000.0, 1);
    }
    EXPECT_GT(pace.deadline(), 3600);
    EXPECT_LE(pace.deadline(), 3601.01);
}

}  // namespace
