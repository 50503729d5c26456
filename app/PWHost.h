#pragma once
// The window host: runs the saver in an X window, as XScreenSaver runs its
// hacks, until a signal or the window's close.

struct PWOptions;

// Runs the saver with the window, settings and demo that options name.
// Returns the exit status: 0 after SIGTERM, SIGINT or the window's close;
// 1 after an X, GL or demo failure, which has printed one line on stderr.
int PWRunHost(const PWOptions &options);
