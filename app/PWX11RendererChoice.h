#pragma once
// Which renderer the X host draws with, and why, for the debug line that
// PWLogRendererChoice (PWRendererChoice.h) writes for every host.
// --renderer gl and cpu are obeyed; auto (the default) takes OpenGL where the
// graphics hardware draws it, and the CPU renderer where OpenGL would be
// drawn in software or is not there at all: a software rasteriser costs tens
// of milliseconds of CPU a frame where the CPU renderer costs a few. The
// window finds out which before it is made (PWX11Window::Drawing::kAuto), from
// the server's extensions or the driver, without making a GL context where
// the driver can say.

#include <string>

#include "PWOptions.h"
#include "PWX11Window.h"

// The window's way of drawing that renderer asks for.
PWX11Window::Drawing PWDrawingFor(PWOptions::Renderer renderer);

// The renderer window draws with: kGL or kCPU.
PWOptions::Renderer PWRendererOf(const PWX11Window &window);

// Why window draws as it does, asked as it was: "OpenGL would be software
// (llvmpipe), 3 ms to tell", "no OpenGL: the X display has no GLX extension,
// 1 ms to tell", "as --renderer asks".
std::string PWX11RendererReason(PWOptions::Renderer asked, const PWX11Window &window);
