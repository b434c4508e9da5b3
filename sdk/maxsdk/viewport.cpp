/*
 * Builds hit regions for picking; each call resets the whole region first, so nothing from an
 * earlier use survives.
 */
#include "sdk/maxsdk/viewport.h"

GraphicsWindow::~GraphicsWindow() = default;
ViewExp::~ViewExp() = default;

void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, IPoint2* p) {
    hr = HitRegion();
    hr.type = type;
    hr.crossing = crossing;
    hr.epsilon = epsilon;
    // Without points, the positions keep their defaults.
    if (!p) return;
    if (type == RECT_RGN) {
        hr.corner[0] = p[0];
        hr.corner[1] = p[1];
    } else {
        hr.pt = p[0];
    }
}
