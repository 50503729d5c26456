#include "PWSoftwareGL.h"

#include <cstring>

bool PWIsSoftwareRenderer(const char *renderer) {
    if (!renderer) return false;
    // "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Mesa X11 Software
    // Rasterizer"; "swrast" is the name of Mesa's software driver itself.
    static const char *const kNames[] = {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"};
    for (const char *name : kNames)
        if (strstr(renderer, name)) return true;
    return false;
}
