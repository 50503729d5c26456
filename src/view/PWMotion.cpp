#include "PWMotion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "PWShowTimings.h"
#include "PWSlide.h"

namespace {

long systemRandom() { return random(); }
PWRandomFunction g_random = systemRandom;

long draw() { return g_random(); }

}  // namespace

void PWSetMotionRandom(PWRandomFunction source) { g_random = source ? source : systemRandom; }

double frand(double lo, double hi) { return lo + (double(draw()) / 2147483647.0) * (hi - lo); }

float ease(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

void plan_axis(float vis, float focus, float before, float after, float place, bool travel,
               float span, float *from, float *to) {
    if (vis >= 0.999f) {
        *from = *to = 0.5f;
        return;
    }
    float slack = 1.0f - vis;
    float mid = std::clamp((focus - place * vis) / slack, 0.0f, 1.0f);
    float lo = std::clamp((after + focus - vis) / slack, 0.0f, 1.0f);
    float hi = std::clamp((focus - before) / slack, 0.0f, 1.0f);
    // The margins cannot both be kept: frame the subject and stay there.
    if (lo > hi) lo = hi = mid;
    float a = std::clamp(mid, lo, hi);
    if (travel) {
        float ahead = hi - a, behind = a - lo;
        float b;
        if (ahead >= span && behind >= span)
            b = (draw() & 1) ? a + span : a - span;
        else
            b = ahead > behind ? std::clamp(a + span, lo, hi) : std::clamp(a - span, lo, hi);
        long r = draw();
        if (r % 10 > 2) {
            *from = b;  // the pan ends on the framed subject
            *to = a;
        } else {
            *from = a;  // it starts there and drifts away
            *to = b;
        }
    } else {
        // Two independent small offsets; each sum in double, then narrowed.
        *from = std::clamp(float(a + frand(-0.12, 0.12)), lo, hi);
        *to = std::clamp(float(a + frand(-0.12, 0.12)), lo, hi);
    }
}

void plan_slide(PWSlide &s, double now, float W, float H, bool overBase, double hold) {
    float w = float(s.width), h = float(s.height);
    float c = std::max(W / w, H / h);  // the scale at which the photo just covers the view
    float nearZ = float(frand(1.08, 1.11));
    float farZ = float(frand(1.0, 1.015));
    float mean = (nearZ + farZ) * 0.5f;
    // View pixels by which the photo overhangs the view at the mean zoom.
    float roomX = mean * (w * c) - W;
    float roomY = mean * (h * c) - H;
    // The visible fraction of the photo at the nearest zoom.
    float visX = W / (w * c * nearZ);
    float visY = H / (h * c * nearZ);
    bool in = draw() & 1;
    bool moves = roomY > H * 0.15 || roomX > W * 0.15;
    bool down = roomY / H > roomX / W;
    s.start = now;
    s.fadeIn = float(overBase ? kPWFadeOverBaseSeconds : kPWFirstFadeSeconds);
    // In motion until the next slide has faded in over this one.
    s.life = double(s.fadeIn) + hold + kPWFadeOverBaseSeconds;
    s.z0 = in ? farZ : nearZ;
    s.z1 = in ? nearZ : farZ;
    // 5 % of the view's height per second of the plan, in view pixels.
    float reach = float((H * 0.05) * s.life);
    plan_axis(visX, s.focusX, 0.1f, 0.1f, 0.5f, moves && !down, roomX > 1 ? reach / roomX : 1,
              &s.x0, &s.x1);
    plan_axis(visY, s.focusY, 0.18f, 0.08f, 0.56f, moves && down, roomY > 1 ? reach / roomY : 1,
              &s.y0, &s.y1);
}

PWPlanWindow evaluate_plan(const PWSlide &s, double now, float W, float H) {
    double t = (now - s.start) / s.life;
    if (t < 0) t = 0;
    // Past its end the plan slows smoothly and rests 15 % further on.
    if (t > 1) t = 1 + 0.15 * (1 - std::exp(-(t - 1) / 0.15));
    float ratio = s.z1 / s.z0;
    float z = float(s.z0 * std::pow(double(ratio), t));
    float px = std::clamp(float(s.x0 + (s.x1 - s.x0) * t), 0.0f, 1.0f);
    float py = std::clamp(float(s.y0 + (s.y1 - s.y0) * t), 0.0f, 1.0f);
    float w = float(s.width), h = float(s.height);
    float scale = std::max(W / w, H / h) * std::max(1.0f, z);  // view pixels per photo pixel
    PWPlanWindow window;
    window.vw = std::min(w, W / scale);
    window.vh = std::min(h, H / scale);
    window.sx = px * (w - window.vw);
    window.sy = py * (h - window.vh);
    return window;
}
