#pragma once
// Every OpenGL call of the view: OpenGL 1.x fixed-function drawing with
// rectangle textures (texel coordinates, no mipmaps) in a projection of one
// unit per pixel with the origin at the bottom left. The texture environment
// stays at GL_MODULATE, so each fragment is the texel times the current
// colour. All calls run on the main thread with the view's context current.
//
// Pixels handed to make_texture are 4 bytes each in memory order blue, green,
// red, alpha, rows top first with rowBytes per row (padding skipped). Slides
// are opaque; texts are premultiplied.

#include <cstdint>

class PWSlide;
class PWText;

// What the extension string offers. ext may be null (no string).
struct PWGLCaps {
    bool rectangle = false;      // GL_EXT_texture_rectangle or GL_ARB_texture_rectangle
    bool clientStorage = false;  // GL_APPLE_client_storage and GL_APPLE_texture_range
};
PWGLCaps probe_extensions(const char *ext);

// The entry point of GL_APPLE_texture_range, looked up by the view's
// setUpGL; the client-storage path is used only when it was found.
void set_texture_range_function(void *function);

// A new rectangle texture of the pixels; with clientStorage the renderer
// keeps reading them from that memory, which must outlive the texture.
uint32_t make_texture(const void *pixels, int32_t w, int32_t h, int32_t rowBytes,
                      bool clientStorage);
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
