#pragma once
// The loader's clock: wall-clock time in seconds, and the timed sleep of its
// thread. The loader keeps its feed age and its offline back-off in wall-clock
// time, since they are compared across runs with times a file or a feed holds;
// its sleeps, though, are measured on the monotonic clock, so that a clock set
// back by an hour does not stretch a 30-second wait into an hour and a half.
//
// PWWallClock::system() is the real one. PWSimulatedWallClock is a clock that
// a test moves by hand: its sleeps end when the test has moved it past their
// end (or when they are woken), so a six-hour wait takes no time at all.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The wall-clock time (gettimeofday): seconds plus microseconds / 1000000.
double now_s();

class PWWallClock {
public:
    virtual ~PWWallClock() = default;

    // Wall-clock seconds since 1970.
    virtual double now() = 0;

    // Waits on cond, whose mutex `lock` holds, for up to `seconds`; a notify
    // of cond or a spurious wake-up ends the wait early. `woken` (read with
    // the lock held) tells whether the caller's waker has been at work: a
    // clock that waits in slices uses it to end the sleep. Called with the
    // lock held; returns with it held. This one makes one wait on the
    // monotonic clock and never reads now(): setting the wall clock neither
    // stretches nor cuts a sleep.
    virtual void sleep(std::condition_variable &cond, std::unique_lock<std::mutex> &lock,
                       double seconds, const std::function<bool()> &woken);

    // The real clock (gettimeofday; sleeps on the monotonic clock). Shared by
    // all; never destroyed before its users.
    static std::shared_ptr<PWWallClock> system();
};

// A clock moved by hand. now() starts at a fixed time and only changes with
// advance(). A sleep lasts until the clock has been advanced past its end or
// cond is notified; while it lasts it looks at the clock every few
// milliseconds of real time, and ends as soon as `woken` holds. Any thread
// may call any member.
class PWSimulatedWallClock : public PWWallClock {
public:
    explicit PWSimulatedWallClock(double start = 1.7e9) : now_(start) {}

    double now() override { return now_.load(); }
    void sleep(std::condition_variable &cond, std::unique_lock<std::mutex> &lock, double seconds,
               const std::function<bool()> &woken) override;

    // Moves the clock forward (or back, with a negative amount).
    void advance(double seconds);

    // Sleeps begun so far, and the length asked for by the latest one.
    int sleepsBegun() const;
    double lastSleep() const;
    // Whether a sleep is under way right now.
    bool sleeping() const;
    // Waits up to timeoutSeconds of real time until at least n sleeps have
    // begun; true when they have.
    bool waitForSleeps(int n, double timeoutSeconds);

private:
    std::atomic<double> now_;
    mutable std::mutex lock_;  // guards the fields below
    std::condition_variable changed_;
    int begun_ = 0;
    int sleeping_ = 0;
    double last_ = 0;
};
