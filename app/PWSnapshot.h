#pragma once
// --snapshot: the whole saver offscreen, one frame written as a PNG.
//
// The view runs at the given size with the real loader and the user's
// settings (the feed URL replaced by --feed, and
// --seconds, --titles, --no-titles and --debug laid over them, for this run
// only; with --demo, the demo site's feed and the demo's cache), in
// simulated time: the start is at 0 and frame k at
// k x interval (1/120 s, or 1/30 s with --preview). Before each frame the
// host waits until the loader has answered every slide wanted so far (a
// slide or a waiting note), then drains the main-thread queue and runs the
// frame; so the picture depends on the photos, the settings and the seed
// only, never on how fast the machine is. The frame of the first k with
// k x interval >= --at is written, rows top first.
//
// It draws with the renderer --renderer names: OpenGL in an offscreen EGL
// context, or the CPU renderer in memory with no EGL at all; auto takes the
// CPU renderer where OpenGL would be software or absent (PWRendererChoice.h).
// The two draw the same picture within a level or two.

#include "PWOptions.h"

// Runs the snapshot; returns the exit status: 0 with the file written, 1
// with one line on standard error and no file.
int PWSnapshot(const PWOptions &options);
