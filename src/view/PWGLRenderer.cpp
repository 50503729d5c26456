// The OpenGL renderer: PWGLRenderer's checks around the context, and every
// OpenGL call of the view as the free functions below it. Fixed-function
// OpenGL 1.x with rectangle textures; see PWGLRenderer.h for the conventions.
#include "PWGLRenderer.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "PWGLContext.h"
#include "PWLog.h"
#include "PWMotion.h"
#include "PWSlide.h"
#include "PWText.h"

// GL_EXT_texture_rectangle shares its values with the ARB extension.
#ifndef GL_TEXTURE_RECTANGLE_EXT
#define GL_TEXTURE_RECTANGLE_EXT 0x84F5
#endif
#ifndef GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT
// Fallback for headers that lack the name; max_rectangle_texture_size() asks the driver for this
// value.
#define GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT 0x84F8
#endif

namespace {

// gluCheckExtension matches whole space-separated names, so an extension whose name merely begins
// with the wanted one does not count, as it would with a plain substring search.
bool has(const char *name, const char *ext) {
    return gluCheckExtension(reinterpret_cast<const GLubyte *>(name),
                             reinterpret_cast<const GLubyte *>(ext)) == GL_TRUE;
}

}  // namespace

PWGLRenderer::PWGLRenderer(std::shared_ptr<PWGLContext> gl) : gl_(std::move(gl)) {}

PWGLRenderer::~PWGLRenderer() {
    // With nothing left over the context is not switched at all. When the switch fails the names
    // are not deleted here, since they would then hit whichever context is current.
    if (!orphans_.empty() && gl_->makeCurrent())
        for (uint32_t &name : orphans_) delete_texture(&name);
}

int PWGLRenderer::pixelWidth() const { return gl_->pixelWidth(); }
int PWGLRenderer::pixelHeight() const { return gl_->pixelHeight(); }

// Gate for the GL work: the callbacks that may run outside a frame call it themselves, while the
// draw steps rely on beginFrame() having done so.
bool PWGLRenderer::current() {
    if (!gl_->makeCurrent()) {
        if (!saidNotCurrent_)
            PWLog(PWLogLevel::kError,
                  "cannot make the OpenGL context current; frames wait until it "
                  "can");
        // Set once and not reset, so a context that fails on each frame logs one line only.
        saidNotCurrent_ = true;
        return false;
    }
    for (uint32_t &name : orphans_) delete_texture(&name);
    // The names were zeroed by delete_texture; dropping them keeps the list to textures that still
    // await deletion.
    orphans_.clear();
    return true;
}

// The context must be current before the queries, because glGetString and glGetIntegerv answer for
// the current context. On failure *maxTexture is left unwritten.
bool PWGLRenderer::setUp(int *maxTexture) {
    if (!current()) return false;
    gl_->setSwapInterval(1);
    if (!has_rectangle_textures(gl_extensions())) {
        PWLog(PWLogLevel::kError, "this renderer has no rectangle textures");
        return false;
    }
    // A report of 0 or 128 becomes 2048 in the next line, while 256 is kept.
    int size = max_rectangle_texture_size();
    *maxTexture = size < 256 ? 2048 : size;
    // The line keeps its last field, though no driver here offers client
    // storage any more (textures always hold a copy).
    PWLog(PWLogLevel::kDebug, "%s, %s; textures up to %d, client storage %s", gl_renderer(),
          gl_version(), *maxTexture, "no");
    return true;
}

// The texture holds its own copy, and the slide's buffer (some 10 MB for a
// full-screen photo) would only double each slide the view holds.
void PWGLRenderer::ensureTexture(PWSlide &s) {
    // Makes the call repeatable: drawSlide() runs it on each draw, and it uploads only while there
    // is no texture and the pixels are still here.
    if (s.texture != 0 || !s.pixels.data()) return;
    s.texture = make_texture(s.pixels.data(), s.width, s.height, s.rowBytes);
    // Released only after the upload has copied them. From here on the texture is the only copy
    // this slide holds.
    s.pixels = {};
}

void PWGLRenderer::ensureTexture(PWText &t) {
    if (t.texture != 0 || !t.pixels) return;
    // Text rows are packed without padding, so the row size follows from the width.
    t.texture = make_texture(t.pixels.get(), t.width, t.height, t.width * 4);
    t.pixels.reset();
}

void PWGLRenderer::forget(uint32_t *texture) {
    if (*texture == 0) return;
    // Never into another context: kept until this one is current again.
    if (current()) {
        // Also sets *texture to 0, so on both branches the caller ends up without a name and a
        // second call does nothing.
        delete_texture(texture);
    } else {
        orphans_.push_back(*texture);
        *texture = 0;
    }
}

void PWGLRenderer::slideArrived(PWSlide &s) {
    // A failed switch loses nothing: the pixels stay in the slide, and drawSlide() or warmSlide()
    // uploads them later.
    if (current()) ensureTexture(s);
}
void PWGLRenderer::textArrived(PWText &t) {
    if (current()) ensureTexture(t);
}
void PWGLRenderer::slideLeaving(PWSlide &s) { forget(&s.texture); }
void PWGLRenderer::textLeaving(PWText &t) { forget(&t.texture); }

// When this returns false the frame must be skipped, since the draw steps and present() do not
// check the context again.
bool PWGLRenderer::beginFrame(float W, float H) {
    if (!current()) return false;
    begin_frame(W, H);
    return true;
}

void PWGLRenderer::drawSlide(PWSlide &s, float alpha, double now, float W, float H) {
    ensureTexture(s);
    draw_slide(s, alpha, now, W, H);
}

void PWGLRenderer::warmSlide(PWSlide &s) {
    ensureTexture(s);
    warm_texture(s);
}

void PWGLRenderer::drawShade(float ca, float W, float H) { draw_shade(ca, W, H); }

void PWGLRenderer::drawText(PWText &t, float x, float y, float alpha) {
    ensureTexture(t);
    draw_text(t, x, y, alpha);
}

void PWGLRenderer::present() { gl_->flushBuffer(); }

void PWGLRenderer::clearRect(float x, float y, float width, float height) {
    if (current()) clear_rect(x, y, width, height);
}

void PWGLRenderer::finish() {
    if (current()) finish_gl();
}

bool has_rectangle_textures(const char *ext) {
    return ext && (has("GL_EXT_texture_rectangle", ext) || has("GL_ARB_texture_rectangle", ext));
}

uint32_t make_texture(const void *pixels, int32_t w, int32_t h, int32_t rowBytes) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, name);
    // The row length is counted in pixels, not bytes, so rowBytes must be a multiple of 4. Rows of
    // 1001 pixels padded to 4032 bytes give 1008, and GL skips the 7 spare pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowBytes / 4);
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping to the edge keeps linear filtering from mixing a border colour into the outermost
    // pixels of the image.
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GL_BGRA with the reversed packed type reads each pixel as one 32-bit word with alpha in the
    // top byte, which on a little-endian machine is blue, green, red, alpha in memory.
    glTexImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA8, w, h, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    // The row length is context state; 0 restores the default, where rows are as long as the image
    // is wide.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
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
    // Both stay on for the frame. The draw steps set only their blend function, and draw_shade()
    // switches texturing off and back on.
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_RECTANGLE_EXT);
}

void warm_texture(const PWSlide &s) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Alpha 0 makes each fragment's source factor 0 and its destination factor 1, so the pixel
    // keeps its colour although the texture is sampled.
    glColor4f(1, 1, 1, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, s.texture);
    quad(0, 0, 1, 1, 0, 0, float(s.width), float(s.height));
}

void draw_shade(float ca, float W, float H) {
    // With texturing on, the band's colour would be multiplied by whatever texture is bound.
    glDisable(GL_TEXTURE_RECTANGLE_EXT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= 8; i++) {
        float f = i * 0.125f;
        // At ca = 1 and i = 4, f is 0.5 and the opacity 0.45 x 0.25 = 0.1125, at 16 % of the
        // height. GL interpolates linearly between the nine steps.
        glColor4f(0, 0, 0, (ca * 0.45f) * (1 - f) * (1 - f));
        glVertex2f(0, H * f * 0.32f);
        glVertex2f(W, H * f * 0.32f);
    }
    glEnd();
    glEnable(GL_TEXTURE_RECTANGLE_EXT);
}

void clear_rect(float x, float y, float width, float height) {
    // Saves the scissor box, its enable flag and the clear colour, which glPopAttrib puts back.
    // glClear ignores the viewport, so the scissor is what limits it to the rectangle.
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
    // Stays 0 when the driver rejects the query, because a failed glGetIntegerv does not write to
    // it.
    GLint size = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT, &size);
    return size;
}

void draw_slide(const PWSlide &s, float alpha, double now, float W, float H) {
    PWPlanWindow win = evaluate_plan(s, now, W, H);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, alpha);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, s.texture);
    // Rectangle textures take texel coordinates, so the window in photo pixels is passed on
    // without dividing by the photo's size.
    quad(0, 0, W, H, win.sx, win.sy, win.sx + win.vw, win.sy + win.vh);
}

void draw_text(const PWText &t, float x, float y, float alpha) {
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied pixels
    // All four channels carry alpha because the texels are premultiplied: fading only the alpha
    // would leave the colour at full strength and brighten what is below.
    glColor4f(alpha, alpha, alpha, alpha);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, t.texture);
    // With x = 100 and a pad of 4 the quad starts at 96, so the text proper still begins at 100.
    float x0 = x - float(t.pad), y0 = y - float(t.pad);
    quad(x0, y0, x0 + float(t.width), y0 + float(t.height), 0, 0, float(t.width), float(t.height));
}
