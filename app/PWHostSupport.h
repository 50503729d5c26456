#pragma once
// What the hosts do alike around their runs: the one line a failure prints,
// the frame loop's wait for its display or a stop signal, and the hurried
// end of a run whose loader's thread could not be waited for. Main thread.

#include <string>

// Prints "perlwing-photos: line" on stderr; returns 1, the status to exit
// with.
int PWFailure(const std::string &line);

// Waits for input on fd (the display's connection) or a stop signal
// (PWStopSignals.h) until clock_s() reaches deadline; a negative deadline
// sets no time limit. true when a signal asks to stop; false at the
// deadline, on input, or when the poll fails.
bool PWWaitUntil(double deadline, int fd);

// Ends the process with status at once, stdio flushed and no destructor
// run: for a run whose PWShowRun::end found a loader's thread still at work
// that cannot be cut short, which the destructors would pull the ground
// from under. The loader writes its files atomically, so ending it there
// leaves no half of one.
[[noreturn]] void PWExitNow(int status);
