#pragma once
// The loader's clock: two readings and the timed sleep of its thread.
//
// now() is the wall-clock time, for what is compared with times that outlive
// the run or come from outside it (the feed's age). monotonic() only ever
// moves forward at the pace of real time, whatever is done to the wall clock:
// back-offs and waits are measured on it, so that a clock set back by a year
// (an RTC put right by NTP at boot) neither stretches a 30-second back-off
// into a year nor a 30-second wait into an hour. The sleep, too, is measured
// on the monotonic clock.
//
// PWWallClock::system() is the real one. PWSimulatedWallClock is a clock that
// a test moves by hand: time passing moves both readings, a jump of the wall
// clock moves only that one, and its sleeps end when the test has moved the
// monotonic reading past their end (or when they are woken), so a six-hour
// wait takes no time at all.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The wall-clock time (gettimeofday): seconds plus microseconds / 1000000.
double now_s();

// The monotonic clock (CLOCK_MONOTONIC) in seconds from an arbitrary origin.
double monotonic_s();

class PWWallClock {
public:
    virtual ~PWWallClock() = default;

    // Wall-clock seconds since 1970.
    virtual double now() = 0;
    // Seconds on a clock that setting the time does not move; only
    // differences between two readings mean anything.
    virtual double monotonic() = 0;

    // Waits on cond, whose mutex `lock` holds, for up to `seconds` of
    // monotonic time; a notify of cond or a spurious wake-up ends the wait
    // early. `woken` (read with the lock held) tells whether the caller's
    // waker has been at work: a clock that waits in slices uses it to end the
    // sleep. Called with the lock held; returns with it held. This one makes
    // one wait on the monotonic clock and reads neither of the readings.
    virtual void sleep(std::condition_variable &cond, std::unique_lock<std::mutex> &lock,
                       double seconds, const std::function<bool()> &woken);

    // The real clock (gettimeofday, CLOCK_MONOTONIC). Shared by all; never
    // destroyed before its users.
    static std::shared_ptr<PWWallClock> system();
};

// A clock moved by hand. now() starts at `start`, monotonic() at 1000; both
// change only with advance() (time passing) and now() also with jumpWall()
// (the time being set). A sleep lasts until the monotonic reading has been
// advanced past its end or cond is notified; while it lasts it looks at the
// clock every few milliseconds of real time, and ends as soon as `woken`
// holds. Any thread may call any member.
class PWSimulatedWallClock : public PWWallClock {
public:
    explicit PWSimulatedWallClock(double start = 1.7e9) : now_(start) {}

    double now() override { return now_.load(); }
    double monotonic() override { return monotonic_.load(); }
    void sleep(std::condition_variable &cond, std::unique_lock<std::mutex> &lock, double seconds,
               const std::function<bool()> &woken) override;

    // Lets `seconds` of time pass: both readings move forward by it.
    void advance(double seconds);
    // Sets the wall clock forward (or back, with a negative amount) while
    // no time passes: the monotonic reading stays.
    void jumpWall(double seconds);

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
    std::atomic<double> monotonic_{1000};
    mutable std::mutex lock_;  // guards the fields below
    std::condition_variable changed_;
    int begun_ = 0;
    int sleeping_ = 0;
    double last_ = 0;
};
