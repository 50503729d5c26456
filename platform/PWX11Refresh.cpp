/*
 * Works out how often the monitor under a window's centre redraws, by asking RandR which CRTC
 * covers that point of the root window and taking the rate from its mode's timings. Zero means
 * unknown at each step. When no CRTC covers the centre, the first one with a usable rate answers
 * instead.
 */
#include "PWX11Refresh.h"

#include <X11/extensions/Xrandr.h>

namespace {

// A mode's vertical refresh, as xrandr computes it.
double modeRate(const XRRModeInfo &mode) {
    double lines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan) lines *= 2;
    if (mode.modeFlags & RR_Interlace) lines /= 2;
    if (!mode.hTotal || lines <= 0) return 0;
    // Pixels a second over pixels a frame: a 148,500,000 Hz clock with 2200 x 1125 totals gives
    // 60.
    return double(mode.dotClock) / (double(mode.hTotal) * lines);
}

}  // namespace

double PWX11RefreshRate(Display *display, Window window) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
        !XRRQueryVersion(display, &major, &minor) || (major == 1 && minor < 2))
        return 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 0;
    Window root = attributes.root, child = 0;
    int cx = 0, cy = 0;
    XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2, &cx,
                          &cy, &child);

    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) return 0;
    double rate = 0, first = 0;
    for (int i = 0; i < resources->ncrtc && rate == 0; i++) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!crtc) continue;
        double r = 0;
        for (int m = 0; m < resources->nmode && crtc->mode; m++)
            if (resources->modes[m].id == crtc->mode) r = modeRate(resources->modes[m]);
        bool shows = cx >= crtc->x && cy >= crtc->y && cx < crtc->x + int(crtc->width) &&
                     cy < crtc->y + int(crtc->height);
        if (first == 0) first = r;
        if (shows) rate = r;
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    return rate > 0 ? rate : first;
}
