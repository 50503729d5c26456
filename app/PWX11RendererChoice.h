#pragma once
// Which renderer the X host draws with, and the one debug line that says why.
// --renderer gl and cpu are obeyed; auto (the default) takes OpenGL where the
// graphics hardware draws it, and the CPU renderer where OpenGL would be
// drawn in software or is not there at all: a software rasteriser costs tens
// of milliseconds of CPU a frame where the CPU renderer costs a few. The
// window finds out which (PWX11Window::Drawing::kAuto, without making a GL
// context where the driver can say).

#include <string>

#include "PWOptions.h"
#include "PWX11Window.h"

// The window's way of drawing that renderer asks for.
PWX11Window::Drawing PWDrawingFor(PWOptions::Renderer renderer);

// The debug line naming the renderer window draws with and why, e.g.
// "Perlwing Photos: the CPU renderer: OpenGL is not accelerated (llvmpipe)".
std::string PWRendererLine(PWOptions::Renderer asked, const PWX11Window &window);
