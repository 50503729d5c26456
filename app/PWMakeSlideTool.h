#pragma once
// perlwing-photos --make-slide: makes one slide of a photo file as the loader
// would and tells its size and where its subject was found; with -o it
// writes the slide as a PNG (with --mark, a cross at the focus). This is how
// a user checks why a photo is framed the way it is.

#include "PWOptions.h"

// Prints "WIDTHxHEIGHT rowBytes N focus FX FY ms T" on standard output and
// returns 0, or prints why the file cannot be made into a slide on standard
// error and returns 1. The file is never deleted.
int PWMakeSlideTool(const PWOptions &options);
