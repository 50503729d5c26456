#pragma once
// What OpenGL a display offers, as the saver's automatic choice of renderer
// needs to know it: drawn by the graphics hardware, drawn in software (Mesa's
// llvmpipe and its kin, which cost tens of milliseconds of CPU a frame where
// the CPU renderer costs a few), or not there at all. Found without making a
// context where the driver can tell (GLX_MESA_query_renderer).

#include <string>

struct PWGLProbe {
    enum class Kind {
        kAccelerated,  // the graphics hardware draws
        kSoftware,     // a software rasteriser draws
        kMissing,      // no OpenGL: no GLX, no OpenGL visual, no context
    };
    Kind kind = Kind::kMissing;
    // The renderer's name ("llvmpipe (LLVM 15.0.6, 256 bits)"), or, when
    // kind is kMissing, why there is none ("the X display has no GLX
    // extension"); one phrase, for the debug line.
    std::string detail;
    bool madeContext = false;  // only a throw-away context could tell
    double milliseconds = 0;   // how long finding out took
};
