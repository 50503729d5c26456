#pragma once
// The view's clock: seconds on a monotonic clock (CLOCK_MONOTONIC) with an
// arbitrary origin above 0. Every time of the view (sequencing, fades, frame
// statistics) comes from it; a host or test may hand the view another clock.

double clock_s();
