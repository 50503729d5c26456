#pragma once
// The pace a body must keep (internal to the client).
//
// A server that sends a byte now and then never lets a read time out, so the
// per-read time-out alone lets it hold an exchange for as long as it likes.
// An exchange's body must therefore bring at least minBytes in every window
// of windowSeconds (1 KiB/s over any 30 seconds): body_pace keeps what came
// when, and says from when on the body counts as too slow should nothing
// more arrive. The exchange cuts its reads' waits to that moment.
//
// Times are seconds of any clock that does not jump: the exchange reads
// pace_now (a steady clock, which tests replace with one they move). Arrivals are kept in steps
// of a 120th of the window, each step's bytes taken as arriving at its end,
// so memory stays small whatever the server does and the judgement errs, by
// at most one step, on the server's side.

#include <cstddef>
#include <cstdint>
#include <deque>

namespace nkhttp {

struct pace_limits {
    double windowSeconds;  // length of every window judged
    size_t minBytes;       // bytes each window must bring
};

// 1 KiB/s over any 30-second window.
constexpr pace_limits kBodyPace{30.0, 30 * 1024};

// The limits every later exchange uses; nullptr restores kBodyPace. Meant for
// tests, set while no exchange runs.
void set_body_pace(const pace_limits *limits);
// The limits in force.
pace_limits body_pace_limits();

// The clock an exchange judges its body's pace by, in seconds that never go
// back. Tests replace it with one they move, so that no judgement depends on
// how fast the machine runs; nullptr restores the steady clock. Set while no
// exchange runs.
using pace_clock = double (*)();
void set_pace_clock(pace_clock clock);
// Seconds on the clock in force.
double pace_now();

class body_pace {
public:
    // The body starts (no bytes yet) at time start.
    body_pace(double start, pace_limits limits);

    // bytes more arrived at time now (never earlier than the last call's).
    // Ask too_slow first: bytes that come too late do not undo it.
    void note(double now, size_t bytes);

    // The moment after which the body is too slow unless more bytes come:
    // the window that ends then brings exactly what the last window may.
    double deadline() const;

    // True when a window ending by now brought fewer than minBytes, with
    // nothing noted since the last note.
    bool too_slow(double now) const { return now > deadline(); }

private:
    struct step {
        int64_t index;   // whole steps since start
        uint64_t total;  // bytes that had arrived by the step's end
    };

    double start_;
    pace_limits limits_;
    double stepSeconds_;
    uint64_t total_ = 0;      // bytes so far
    std::deque<step> steps_;  // oldest first; only steps that still matter
};

}  // namespace nkhttp
