/*
 * Reads the monotonic clock as seconds, with nanoseconds as the fraction.
 */
#include "PWClock.h"

#include <time.h>

double clock_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
