// The loader's clock: two readings, the wall clock and the monotonic one; the
// real sleep is measured on the monotonic clock and ends early when woken;
// the simulated clock moves only by hand, each reading on its own.
#include "PWWallClock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

namespace {

double readClock(clockid_t id) {
    struct timespec ts;
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double monotonicNow() { return readClock(CLOCK_MONOTONIC); }

// A clock whose readings are far from the real ones, as after the system's
// time has been changed, and that counts how often it is read: a sleep that
// took its deadline from either reading would read it.
class SetAsideClock : public PWWallClock {
public:
    double now() override {
        reads++;
        return now_s() + 3600;
    }
    double monotonic() override {
        reads++;
        return monotonic_s() - 3600;
    }
    int reads = 0;
};

}  // namespace

TEST(PWWallClockTest, TheReadingsAreTheWallClockAndTheMonotonicClock) {
    // Each reading lies between two of the system's own taken around it.
    // Not time(): glibc reads it from the coarse clock, which can lag the
    // precise one by a tick and so sit a second behind it at a turn.
    double before = readClock(CLOCK_REALTIME);
    double wall = PWWallClock::system()->now();
    double after = readClock(CLOCK_REALTIME);
    EXPECT_GE(wall, before);
    EXPECT_LE(wall, after);

    double first = monotonicNow();
    double monotonic = PWWallClock::system()->monotonic();
    double last = monotonicNow();
    EXPECT_GE(monotonic, first);
    EXPECT_LE(monotonic, last);
}

TEST(PWWallClockTest, ASleepLastsItsLengthAndReadsNeitherReading) {
    SetAsideClock clock;
    std::mutex m;
    std::condition_variable cond;
    std::unique_lock<std::mutex> lock(m);
    double start = monotonicNow();
    clock.sleep(cond, lock, 0.2, [] { return false; });
    EXPECT_GE(monotonicNow() - start, 0.19);
    EXPECT_EQ(clock.reads, 0) << "the sleep took its end from the clock's readings";
    EXPECT_TRUE(lock.owns_lock());
}

TEST(PWWallClockTest, ANotifyEndsASleepEarly) {
    constexpr double kLength = 120;
    std::mutex m;
    std::condition_variable cond;
    bool done = false;  // guarded by m
    // Notifies until the sleep has ended: a notify that comes before the
    // sleeper waits is simply followed by another.
    std::thread waker([&] {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(m);
                if (done) return;
                cond.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::unique_lock<std::mutex> lock(m);
    double start = monotonicNow();
    PWWallClock::system()->sleep(cond, lock, kLength, nullptr);
    double took = monotonicNow() - start;
    done = true;
    lock.unlock();
    waker.join();
    EXPECT_LT(took, kLength) << "the sleep ran its whole length";
}

TEST(PWWallClockTest, TheSimulatedClockMovesOnlyByHandEachReadingOnItsOwn) {
    auto clock = std::make_shared<PWSimulatedWallClock>(1e9);
    const double m0 = clock->monotonic();
    EXPECT_EQ(clock->now(), 1e9);
    clock->advance(10);
    EXPECT_EQ(clock->now(), 1e9 + 10);
    EXPECT_EQ(clock->monotonic(), m0 + 10);
    clock->jumpWall(-365 * 86400.0);
    EXPECT_EQ(clock->now(), 1e9 + 10 - 365 * 86400.0);
    EXPECT_EQ(clock->monotonic(), m0 + 10);
}

TEST(PWWallClockTest, ASimulatedSleepEndsWhenMonotonicTimeHasPassedItsEnd) {
    auto clock = std::make_shared<PWSimulatedWallClock>(1000);
    std::mutex m;
    std::condition_variable cond;
    std::thread sleeper([&] {
        std::unique_lock<std::mutex> lock(m);
        clock->sleep(cond, lock, 30, [] { return false; });
    });
    ASSERT_TRUE(clock->waitForSleeps(1, 10));
    EXPECT_EQ(clock->lastSleep(), 30);
    // Setting the wall clock, either way, is no time passing.
    clock->jumpWall(86400);
    clock->jumpWall(-2 * 86400);
    clock->advance(29);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(clock->sleeping()) << "a sleep ended before its time";
    clock->advance(1);
    const double deadline = monotonicNow() + 10;
    while (clock->sleeping() && monotonicNow() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(clock->sleeping());
    sleeper.join();
}
