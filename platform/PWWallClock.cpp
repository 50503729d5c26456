#include "PWWallClock.h"

#include <chrono>
#include <sys/time.h>
#include <time.h>

double now_s() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1000000.0;
}

double monotonic_s() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

namespace {

class SystemClock : public PWWallClock {
public:
    double now() override { return now_s(); }
    double monotonic() override { return monotonic_s(); }
};

}  // namespace

void PWWallClock::sleep(std::condition_variable &cond, std::unique_lock<std::mutex> &lock,
                        double seconds, const std::function<bool()> &) {
    // One wait, no loop: a notify or a spurious wake-up ends the sleep.
    // wait_for measures on the steady clock (CLOCK_MONOTONIC), so the sleep
    // lasts its length whatever is done to the wall clock meanwhile.
    if (seconds > 0) cond.wait_for(lock, std::chrono::duration<double>(seconds));
}

std::shared_ptr<PWWallClock> PWWallClock::system() {
    static std::shared_ptr<PWWallClock> clock = std::make_shared<SystemClock>();
    return clock;
}

void PWSimulatedWallClock::sleep(std::condition_variable &cond, std::unique_lock<std::mutex> &lock,
                                 double seconds, const std::function<bool()> &woken) {
    double end = monotonic() + seconds;
    {
        std::lock_guard<std::mutex> guard(lock_);
        begun_++;
        sleeping_++;
        last_ = seconds;
    }
    changed_.notify_all();
    // Short real waits, so that advance() needs no access to cond. A notify
    // can come back as a time-out when the slice has run out meanwhile, so
    // the caller's own state tells whether the sleep was cut short.
    while (monotonic() < end && !(woken && woken()))
        cond.wait_for(lock, std::chrono::milliseconds(2));
    {
        std::lock_guard<std::mutex> guard(lock_);
        sleeping_--;
    }
    changed_.notify_all();
}

namespace {

void add(std::atomic<double> &reading, double seconds) {
    double t = reading.load();
    while (!reading.compare_exchange_weak(t, t + seconds)) {}
}

}  // namespace

void PWSimulatedWallClock::advance(double seconds) {
    // The wall clock first: a reader that sees the monotonic clock moved
    // then also sees the wall clock moved.
    add(now_, seconds);
    add(monotonic_, seconds);
}

void PWSimulatedWallClock::jumpWall(double seconds) { add(now_, seconds); }

int PWSimulatedWallClock::sleepsBegun() const {
    std::lock_guard<std::mutex> guard(lock_);
    return begun_;
}

double PWSimulatedWallClock::lastSleep() const {
    std::lock_guard<std::mutex> guard(lock_);
    return last_;
}

bool PWSimulatedWallClock::sleeping() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sleeping_ > 0;
}

bool PWSimulatedWallClock::waitForSleeps(int n, double timeoutSeconds) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return begun_ >= n; });
}
