// The renderer: every OpenGL call of the view lives here, as free functions;
// the view's methods that use them (setUpGL, drawSlide, drawText) are in
// PWSaverViewRender.cpp. Fixed-function OpenGL 1.x with rectangle textures;
// see PWRenderer.h for the conventions.
#include "PWRenderer.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "PWMotion.h"
#include "PWSlide.h"
#include "PWText.h"

// GL_EXT_texture_rectangle shares its values with the ARB extension.
#ifndef GL_TEXTURE_RECTANGLE_EXT
#define GL_TEXTURE_RECTANGLE_EXT 0x84F5
#endif
#ifndef GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT
#define GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT 0x84F8
#endif

namespace {

PFNGLTEXTURERANGEAPPLEPROC g_textureRange = nullptr;

bool has(const char *name, const char *ext) {
    return gluCheckExtension(reinterpret_cast<const GLubyte *>(name),
                             reinterpret_cast<const GLubyte *>(ext)) == GL_TRUE;
}

}  // namespace

PWGLCaps probe_extensions(const char *ext) {
    PWGLCaps caps;
    if (!ext) return caps;
    caps.rectangle = has("GL_EXT_texture_rectangle", ext) || has("GL_ARB_texture_rectangle", ext);
    caps.clientStorage = has("GL_APPLE_client_storage", ext) && has("GL_APPLE_texture_range", ext);
    return caps;
}

void set_texture_range_function(void *function) {
    g_textureRange = reinterpret_cast<PFNGLTEXTURERANGEAPPLEPROC>(function);
}

uint32_t make_texture(const void *pixels, int32_t w, int32_t h, int32_t rowBytes,
                      bool clientStorage) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, name);
    if (clientStorage && g_textureRange) {
        g_textureRange(GL_TEXTURE_RECTANGLE_EXT, h * rowBytes, pixels);
        glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_STORAGE_HINT_APPLE,
                        GL_STORAGE_CACHED_APPLE);
        glPixelStorei(GL_UNPACK_CLIENT_STORAGE_APPLE, 1);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowBytes / 4);
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA8, w, h, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Only a renderer with client storage knows this setting; elsewhere the
    // call would only leave an error behind.
    if (g_textureRange) glPixelStorei(GL_UNPACK_CLIENT_STORAGE_APPLE, 0);
    return name;
}

void delete_texture(uint32_t *name) {
    if (*name != 0) {
        GLuint n = *name;
        glDeleteTextures(1, &n);
    }
    *name = 0;
}

void quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y1);
    glEnd();
}

void begin_frame(float W, float H) {
    glViewport(0, 0, GLsizei(W), GLsizei(H));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_RECTANGLE_EXT);
}

void warm_texture(const PWSlide &s) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, s.texture);
    quad(0, 0, 1, 1, 0, 0, float(s.width), float(s.height));
}

void draw_shade(float ca, float W, float H) {
    glDisable(GL_TEXTURE_RECTANGLE_EXT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= 8; i++) {
        float f = i * 0.125f;
        glColor4f(0, 0, 0, (ca * 0.45f) * (1 - f) * (1 - f));
        glVertex2f(0, H * f * 0.32f);
        glVertex2f(W, H * f * 0.32f);
    }
    glEnd();
    glEnable(GL_TEXTURE_RECTANGLE_EXT);
}

void clear_rect(float x, float y, float width, float height) {
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(x), GLint(y), GLsizei(width), GLsizei(height));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
}

void finish_gl() { glFinish(); }

const char *gl_extensions() { return reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)); }
const char *gl_renderer() { return reinterpret_cast<const char *>(glGetString(GL_RENDERER)); }
const char *gl_version() { return reinterpret_cast<const char *>(glGetString(GL_VERSION)); }

int max_rectangle_texture_size() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT, &size);
    return size;
}

void draw_slide(const PWSlide &s, float alpha, double now, float W, float H) {
    PWPlanWindow win = evaluate_plan(s, now, W, H);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, alpha);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, s.texture);
    quad(0, 0, W, H, win.sx, win.sy, win.sx + win.vw, win.sy + win.vh);
}

void draw_text(const PWText &t, float x, float y, float alpha) {
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied pixels
    glColor4f(alpha, alpha, alpha, alpha);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, t.texture);
    float x0 = x - float(t.pad), y0 = y - float(t.pad);
    quad(x0, y0, x0 + float(t.width), y0 + float(t.height), 0, 0, float(t.width), float(t.height));
}
