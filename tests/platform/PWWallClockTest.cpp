// The loader's clock: the real sleep is measured on the monotonic clock and
// ends early when woken; the simulated clock moves only by hand.
#include "PWWallClock.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Steady = std::chrono::steady_clock;

double secondsSince(Steady::time_point t) {
    return std::chrono::duration<double>(Steady::now() - t).count();
}

// A wall clock that reads an hour ahead of the real one, as after the
// system's time has been changed: a sleep that took its deadline from the
// wall clock would then last an hour.
class HourAheadClock : public PWWallClock {
public:
    double now() override { return now_s() + 3600; }
};

}  // namespace

TEST(PWWallClockTest, NowIsTheWallClockInSeconds) {
    double t = now_s();
    EXPECT_NEAR(t, double(time(nullptr)), 2.0);
    EXPECT_NEAR(PWWallClock::system()->now(), t, 2.0);
}

TEST(PWWallClockTest, ASleepLastsItsLengthWhateverTheWallClockSays) {
    for (auto clock : {PWWallClock::system(), std::shared_ptr<PWWallClock>(new HourAheadClock)}) {
        std::mutex m;
        std::condition_variable cond;
        std::unique_lock<std::mutex> lock(m);
        auto start = Steady::now();
        clock->sleep(cond, lock, 0.2, [] { return false; });
        double took = secondsSince(start);
        EXPECT_GE(took, 0.19);
        EXPECT_LT(took, 10.0);
        EXPECT_TRUE(lock.owns_lock());
    }
}

TEST(PWWallClockTest, ANotifyEndsASleepEarly) {
    std::mutex m;
    std::condition_variable cond;
    bool asleep = false;
    std::thread waker([&] {
        // Wait (with a deadline) until the sleeper holds the lock in its wait.
        for (int i = 0; i < 1000; i++) {
            {
                std::lock_guard<std::mutex> guard(m);
                if (asleep) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard<std::mutex> guard(m);
        cond.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    asleep = true;
    auto start = Steady::now();
    PWWallClock::system()->sleep(cond, lock, 60, nullptr);
    EXPECT_LT(secondsSince(start), 30.0);
    lock.unlock();
    waker.join();
}

TEST(PWWallClockTest, TheSimulatedClockMovesOnlyByHandAndEndsSleepsWhenMovedPast) {
    auto clock = std::make_shared<PWSimulatedWallClock>(1000);
    EXPECT_EQ(clock->now(), 1000);
    std::mutex m;
    std::condition_variable cond;
    std::thread sleeper([&] {
        std::unique_lock<std::mutex> lock(m);
        clock->sleep(cond, lock, 30, [] { return false; });
    });
    ASSERT_TRUE(clock->waitForSleeps(1, 10));
    EXPECT_EQ(clock->lastSleep(), 30);
    clock->advance(29);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(clock->sleeping()) << "a sleep ended before its time";
    clock->advance(1);
    auto start = Steady::now();
    while (clock->sleeping() && secondsSince(start) < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(clock->sleeping());
    sleeper.join();
    EXPECT_EQ(clock->now(), 1030);
}
