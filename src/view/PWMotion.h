#pragma once
// How a slide moves while it is on screen: a plan made once, when the slide
// starts to fade in, and evaluated every frame into the window of the photo
// to show.
//
// A plan is a zoom from z0 to z1 (1 = the photo just covers the view) and a
// pan from (x0, y0) to (x1, y1), positions given as fractions of the photo's
// slack on each axis (0 = window at the left or top edge, 1 = at the right or
// bottom edge; y counts down from the first row). The subject found by the
// loader (focusX, focusY) is framed: centred horizontally with a tenth of the
// photo on either side, and at 56 % of the window's height with 18 % of the
// photo above it and 8 % below. Only the axis with the larger relative
// overhang travels, and only when the photo overhangs the view by more than
// 15 % somewhere: in 7 cases of 10 toward the framed subject, otherwise away
// from it. Without travel both axes drift by up to 0.12 around the framed
// position. The zoom changes by a constant factor per second.
//
// The random draws come from random() (seeded by the loader's thread), in a
// fixed order: near, far, the zoom direction, then the horizontal axis (one
// or two draws when it travels, two frand when it does not), then the
// vertical axis likewise. Single and double precision are kept where each
// sum is taken, so a plan is the same for the same draws.

class PWSlide;

// lo + random() / (2^31 - 1) x (hi - lo), in double; lo and hi included.
double frand(double lo, double hi);
// Smoothstep: 0 at or below 0, 1 at or above 1, else t x t x (3 - 2t).
float ease(float t);

// Plans one axis. vis: the fraction of the photo visible on the axis; focus:
// the subject's position (fraction of the photo); before, after: least
// distances between the subject and the window's leading and trailing edges;
// place: where in the window the subject should sit; travel: the window
// travels by span (in units of position) instead of drifting. Writes the
// start and end positions.
void plan_axis(float vis, float focus, float before, float after, float place, bool travel,
               float span, float *from, float *to);

// Plans slide s starting at now (view clock seconds) for a width x height
// view: sets start, fadeIn (kPWFirstFadeSeconds over nothing,
// kPWFadeOverBaseSeconds over a base slide; PWShowTimings.h), life
// (fadeIn + hold + kPWFadeOverBaseSeconds), z0, z1, x0, y0, x1, y1.
void plan_slide(PWSlide &s, double now, float width, float height, bool overBase, double hold);

// The photo's window at a moment of a plan: its top-left corner (sx, sy) and
// size (vw, vh) in photo pixels, rows counted from the top row.
struct PWPlanWindow {
    float sx, sy, vw, vh;
};
// Past the plan's end the slide keeps moving at first and comes to rest at
// most 15 % of the plan further on.
PWPlanWindow evaluate_plan(const PWSlide &s, double now, float width, float height);

// Where the draws come from: random() unless a test scripts them. nullptr
// restores random(). Main thread.
using PWRandomFunction = long (*)();
void PWSetMotionRandom(PWRandomFunction source);
