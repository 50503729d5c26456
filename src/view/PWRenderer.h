#pragma once
// PWRenderer: how the view's frames are drawn, apart from what is drawn.
//
// The view decides what is on screen (sequencing, motion, captions, the
// note) and hands each frame to its renderer as a short list of draws:
// beginFrame, the slides at their fade levels, the shade band, the texts,
// present. Two renderers implement it: PWGLRenderer (OpenGL 1.x through the
// host's PWGLContext) and PWCPURenderer (SIMD code writing into the host's
// PWPixelSurface); both draw the same picture by the same rules:
//
// - the view is W x H pixels; a slide's plan window (PWMotion.h) fills it
//   whole, sampled bilinearly with texel centres at half-integers and edges
//   clamped, the photo's first row at the top;
// - a slide at alpha a covers what is drawn as src x a + dst x (1 - a);
// - the shade band darkens the bottom 32 % of the view: 0.45 x ca at the
//   bottom edge, quadratically down to 0, linear between nine vertex pairs;
// - a text is premultiplied: src x a + dst x (1 - srcAlpha x a);
// - black where nothing is drawn.
//
// Slides and texts are told to the renderer when they arrive and before
// they leave, so it can keep them as it needs: the GL renderer makes a
// texture and lets the pixels go; the CPU renderer reads the pixels in place
// every frame, so they stay. Every call is made on the view's (the host's
// main) thread.

class PWSlide;
class PWText;

class PWRenderer {
public:
    virtual ~PWRenderer() = default;

    // The drawing surface's size in pixels; it may change between frames.
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;

    // Gets ready to draw; true once it can. *maxTexture receives the largest
    // slide side it takes. false: cannot draw (said in the log where it is
    // worth saying); the view tries again at its next start.
    virtual bool setUp(int *maxTexture) = 0;

    // A delivered slide or a new text image, now the view's.
    virtual void slideArrived(PWSlide &slide) = 0;
    virtual void textArrived(PWText &text) = 0;
    // The slide or text leaves the screen; its pixels stay alive until the
    // next present (or finish), as the renderer may still read them.
    virtual void slideLeaving(PWSlide &slide) = 0;
    virtual void textLeaving(PWText &text) = 0;

    // Starts a W x H frame cleared to black. false: this frame cannot be
    // drawn (no buffer free, no current context): the view skips it.
    virtual bool beginFrame(float width, float height) = 0;
    // Slide s at alpha over what is drawn, its plan evaluated at now.
    virtual void drawSlide(PWSlide &slide, float alpha, double now, float width, float height) = 0;
    // Gets the pending slide ready before its fade-in; draws nothing visible.
    virtual void warmSlide(PWSlide &slide) = 0;
    // The band behind the caption at the eased caption level ca.
    virtual void drawShade(float ca, float width, float height) = 0;
    // Text t at alpha: (x, y), from the bottom left, receives the inner
    // lower-left corner of the text; its margin pad lies outside.
    virtual void drawText(PWText &text, float x, float y, float alpha) = 0;
    // Shows the frame.
    virtual void present() = 0;

    // The host's expose, outside the frame loop: the rectangle (pixels,
    // origin at the bottom left) is black where nothing has been shown yet.
    // A frame already shown is never covered with black; the next frame
    // draws the whole view.
    virtual void clearRect(float x, float y, float width, float height) = 0;
    // Waits until nothing drawn so far still reads any slide or text.
    virtual void finish() = 0;
};
