#pragma once
// SIGTERM and SIGINT as something a host's loop can poll: the handlers only
// write a byte to a pipe (the self-pipe trick), so the stop itself runs on
// the main thread like every other call into the view. SIGPIPE is ignored: a
// peer that hangs up is an error value, not a death. The pipe is the
// process's, made once.

// Installs the handlers; false when the pipe cannot be made.
bool PWCatchStopSignals();

// The pipe's reading end: readable once a stop signal has come.
int PWStopSignalFd();
