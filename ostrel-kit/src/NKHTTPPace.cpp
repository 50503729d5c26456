// A window ending at T brings total(T) - total(T - window) bytes. With
// nothing more arriving, total(T) stays as it is and total(T - window) only
// grows, so the first failing window ends where T - window reaches the first
// step whose running total is above total - minBytes (or, while fewer than
// minBytes came at all, one window after the start). Steps at or below that
// mark can never matter again and are dropped; every step kept lies within
// the last window, or the body would already be too slow.

#include "NKHTTPPace.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace nkhttp {
namespace {

constexpr int kStepsPerWindow = 120;

std::atomic<const pace_limits *> g_limits{&kBodyPace};

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
std::atomic<pace_clock> g_clock{steady_seconds};  // replaced only by tests

}  // namespace

void set_pace_clock(pace_clock clock) { g_clock.store(clock != nullptr ? clock : steady_seconds); }

double pace_now() { return g_clock.load()(); }

void set_body_pace(const pace_limits *limits) {
    g_limits.store(limits != nullptr ? limits : &kBodyPace);
}

pace_limits body_pace_limits() { return *g_limits.load(); }

body_pace::body_pace(double start, pace_limits limits)
    : start_(start), limits_(limits), stepSeconds_(limits.windowSeconds / kStepsPerWindow) {}

void body_pace::note(double now, size_t bytes) {
    if (bytes == 0) return;
    total_ += bytes;
    auto index = int64_t(std::floor((now - start_) / stepSeconds_));
    if (!steps_.empty() && steps_.back().index >= index)
        steps_.back().total = total_;
    else
        steps_.push_back({index, total_});
    while (!steps_.empty() && total_ >= limits_.minBytes &&
           steps_.front().total <= total_ - limits_.minBytes)
        steps_.pop_front();
}

double body_pace::deadline() const {
    if (total_ < limits_.minBytes || steps_.empty()) return start_ + limits_.windowSeconds;
    double arrived = start_ + double(steps_.front().index + 1) * stepSeconds_;
    return arrived + limits_.windowSeconds;
}

}  // namespace nkhttp
