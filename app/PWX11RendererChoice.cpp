#include "PWX11RendererChoice.h"

namespace {

// "llvmpipe (LLVM 15.0.6, 256 bits)" -> "llvmpipe": the driver, without its build.
std::string shortName(const std::string &renderer) {
    size_t paren = renderer.find(" (");
    return paren == std::string::npos ? renderer : renderer.substr(0, paren);
}

}  // namespace

PWX11Window::Drawing PWDrawingFor(PWOptions::Renderer renderer) {
    switch (renderer) {
        case PWOptions::Renderer::kGL:
            return PWX11Window::Drawing::kGL;
        case PWOptions::Renderer::kCPU:
            return PWX11Window::Drawing::kPixels;
        case PWOptions::Renderer::kAuto:
            break;
    }
    return PWX11Window::Drawing::kAuto;
}

std::string PWRendererLine(PWOptions::Renderer asked, const PWX11Window &window) {
    const bool cpu = window.drawing() == PWX11Window::Drawing::kPixels;
    std::string line =
        cpu ? "Perlwing Photos: the CPU renderer" : "Perlwing Photos: the OpenGL renderer";
    if (asked != PWOptions::Renderer::kAuto) return line + ": --renderer asks for it";
    const PWGLProbe &probe = window.glProbe();
    switch (probe.kind) {
        case PWGLProbe::Kind::kAccelerated:
            return line + ": OpenGL is accelerated (" + shortName(probe.detail) + ")";
        case PWGLProbe::Kind::kSoftware:
            return line + ": OpenGL is not accelerated (" + shortName(probe.detail) + ")";
        case PWGLProbe::Kind::kMissing:
            break;
    }
    return line + ": no OpenGL (" + probe.detail + ")";
}
