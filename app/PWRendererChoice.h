#pragma once
// --renderer auto: which renderer draws, chosen before any drawing surface
// is made. OpenGL where EGL names a hardware driver; the CPU renderer where
// OpenGL would rasterise in software (llvmpipe and its kin, PWSoftwareGL.h)
// or where no EGL can be had at all. A driver EGL does not name is taken to
// be hardware: only Mesa answers the question, and Mesa names its software
// driver.

#include <string>

#include "PWOptions.h"

// kGL or kCPU for asked (kAuto is decided here; the others stand). *why
// receives one line's reason, for the debug log: "OpenGL would be software
// (EGL driver swrast), 12 ms to tell".
PWOptions::Renderer PWChooseRenderer(PWOptions::Renderer asked, std::string *why);

// The debug log line naming the renderer chosen and why.
void PWLogRendererChoice(PWOptions::Renderer chosen, const std::string &why);
