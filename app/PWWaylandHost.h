#pragma once
// The Wayland host: runs the saver on every output of a Wayland desktop
// (PWWaylandScreen), one view per output, until a signal, the compositor's
// end, or the close of every surface.

struct PWOptions;

// Returns the exit status: 0 after SIGTERM or SIGINT, a lost compositor or
// the close of every surface (one line says which of the last two); 1 when
// there is no compositor, no EGL or no rectangle textures, or the demo
// cannot start, with one line on stderr, and 1 when no output is left that
// can be drawn on (a line for each output that could not, and one to end).
int PWRunWaylandHost(const PWOptions &options);
