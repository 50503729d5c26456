#pragma once
// PWGLRenderer: the view's frames through OpenGL 1.x fixed-function drawing
// with rectangle textures (texel coordinates, no mipmaps) in a projection of
// one unit per pixel with the origin at the bottom left. The texture
// environment stays at GL_MODULATE, so each fragment is the texel times the
// current colour. All calls run on the main thread.
//
// Every GL call first makes the view's context current and checks that it
// did: with one context per output (the Wayland host) a failed switch would
// otherwise upload into, or draw into, another output's context. When the
// switch fails the frame is skipped, a slide or text keeps its pixels and is
// uploaded by the first frame that can, and a texture that should go is
// deleted once the context is current again. The first failure is logged.
//
// Pixels handed to make_texture are 4 bytes each in memory order blue, green,
// red, alpha, rows top first with rowBytes per row (padding skipped). Slides
// are opaque; texts are premultiplied. The free functions below are the
// renderer's drawing steps; they expect the context to be current.

#include <cstdint>
#include <memory>
#include <vector>

#include "PWRenderer.h"

class PWGLContext;
class PWSlide;
class PWText;

class PWGLRenderer final : public PWRenderer {
public:
    explicit PWGLRenderer(std::shared_ptr<PWGLContext> gl);
    ~PWGLRenderer() override;
    PWGLRenderer(const PWGLRenderer &) = delete;
    PWGLRenderer &operator=(const PWGLRenderer &) = delete;

    int pixelWidth() const override;
    int pixelHeight() const override;
    // Sets the swap interval to 1, needs rectangle textures (else the log
    // line "Perlwing Photos: this renderer has no rectangle textures") and
    // reads their size limit (2048 when it reports less than 256).
    bool setUp(int *maxTexture) override;
    void slideArrived(PWSlide &slide) override;
    void textArrived(PWText &text) override;
    void slideLeaving(PWSlide &slide) override;
    void textLeaving(PWText &text) override;
    bool beginFrame(float width, float height) override;
    void drawSlide(PWSlide &slide, float alpha, double now, float width, float height) override;
    // Draws the whole texture into the lower-left pixel, fully transparent:
    // the driver takes the texture into use before the fade-in.
    void warmSlide(PWSlide &slide) override;
    void drawShade(float ca, float width, float height) override;
    void drawText(PWText &text, float x, float y, float alpha) override;
    void present() override;
    void clearRect(float x, float y, float width, float height) override;
    void finish() override;

private:
    // Makes the context current; on success deletes the textures left over
    // from failed switches. Logs the first failure.
    bool current();
    void ensureTexture(PWSlide &slide);
    void ensureTexture(PWText &text);
    void forget(uint32_t *texture);

    std::shared_ptr<PWGLContext> gl_;
    std::vector<uint32_t> orphans_;  // textures to delete once the context is current
    bool saidNotCurrent_ = false;    // the failed switch has been logged
};

// Whether the extension string (may be null) offers rectangle textures:
// GL_EXT_texture_rectangle or GL_ARB_texture_rectangle.
bool has_rectangle_textures(const char *ext);

// A new rectangle texture holding a copy of the pixels.
uint32_t make_texture(const void *pixels, int32_t w, int32_t h, int32_t rowBytes);
// Deletes the texture when *name is not 0, then sets *name to 0.
void delete_texture(uint32_t *name);
// One textured rectangle: texel (s0, t1) at (x0, y0) ... (s0, t0) at (x0, y1);
// the first row t0 goes to the upper edge, so images appear upright.
void quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1);
// Viewport, projection, black clear, blending and rectangle textures on.
void begin_frame(float width, float height);
// Draws s's whole texture into the lower-left pixel, fully transparent.
void warm_texture(const PWSlide &s);
// The dark band behind the caption: 0.45 x ca at the bottom, quadratically
// down to 0 at 32 % of the height.
void draw_shade(float ca, float width, float height);
// Slide s at alpha over what is drawn: its plan evaluated at now gives the
// window of the photo that fills the whole width x height view.
void draw_slide(const PWSlide &s, float alpha, double now, float width, float height);
// Text t (premultiplied) at alpha: (x, y) receives the inner lower-left
// corner of the text; its margin pad lies outside on every side.
void draw_text(const PWText &t, float x, float y, float alpha);
// Paints a rectangle black (the host's expose); nothing else changes.
void clear_rect(float x, float y, float width, float height);
// Waits until the renderer has completed all submitted work.
void finish_gl();

// What the current context says of itself: its GL_EXTENSIONS, GL_RENDERER
// and GL_VERSION strings (null when it gives none), and the largest side of a
// rectangle texture it takes (as it reports it; 0 when it reports none).
const char *gl_extensions();
const char *gl_renderer();
const char *gl_version();
int max_rectangle_texture_size();
