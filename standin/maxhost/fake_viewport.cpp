/*
 * Maps the construction plane to window pixels and back, and either records drawn lines or tests
 * them against a hit region. In pick mode a line passes through the current transform and
 * toScreen, and its result gathers in hit_ and outside_. The transform, limits and region must
 * therefore be set before drawing, and clearHitCode called between objects.
 */
#include "standin/maxhost/fake_viewport.h"

#include <algorithm>
#include <cmath>

namespace quorin::maxhost {

namespace {

// Whether the segment a-b meets the box lo-hi (screen x and y; Liang-Barsky clipping).
bool segmentMeetsBox(const Point3& a, const Point3& b, const Point3& lo, const Point3& hi) {
    // t0 and t1 bound the part of the segment still in the box, as fractions of the way from a to
    // b. Going from x = 0 to 10 past a box from 2 to 4 leaves 0.2 to 0.4.
    float t0 = 0.0f, t1 = 1.0f;
    const float d[2] = {b.x - a.x, b.y - a.y};
    const float start[2] = {a.x, a.y};
    const float low[2] = {lo.x, lo.y};
    const float high[2] = {hi.x, hi.y};
    for (int axis = 0; axis < 2; ++axis) {
        // A segment that does not move along this axis would divide by zero; it is within the
        // box's range for its whole length or not at all.
        if (d[axis] == 0.0f) {
            if (start[axis] < low[axis] || start[axis] > high[axis]) return false;
            continue;
        }
        float enter = (low[axis] - start[axis]) / d[axis];
        float leave = (high[axis] - start[axis]) / d[axis];
        if (enter > leave) std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
        if (t0 > t1) return false;
    }
    return true;
}

bool inside(const Point3& p, const Point3& lo, const Point3& hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y;
}

}  // namespace

void RecordingGraphicsWindow::polyline(int count, Point3* xyz, Point3*, int closed, int*) {
    if (count <= 0 || !xyz) return;
    std::vector<Point3> points(xyz, xyz + count);
    if (limits_ & GW_PICK) {
        std::vector<Point3> screen;
        for (const Point3& p : points) screen.push_back(view_.toScreen(p * transform_));
        if (meetsRegion(screen, closed != 0)) hit_ = true;
        else if (region_.type == RECT_RGN && !region_.crossing) outside_ = true;
        return;
    }
    lines.push_back({std::move(points), closed != 0, colour_, transform_});
}

bool RecordingGraphicsWindow::meetsRegion(const std::vector<Point3>& screen, bool closed) const {
    Point3 lo, hi;
    if (region_.type == RECT_RGN) {
        lo = Point3(float(std::min(region_.corner[0].x, region_.corner[1].x)),
                    float(std::min(region_.corner[0].y, region_.corner[1].y)), 0);
        hi = Point3(float(std::max(region_.corner[0].x, region_.corner[1].x)),
                    float(std::max(region_.corner[0].y, region_.corner[1].y)), 0);
        // The box is convex, so a line whose points are all inside cannot leave it between them.
        if (!region_.crossing)
            return std::all_of(screen.begin(), screen.end(), [&](const Point3& p) { return inside(p, lo, hi); });
    } else {
        const float e = float(region_.epsilon);
        lo = Point3(float(region_.pt.x) - e, float(region_.pt.y) - e, 0);
        hi = Point3(float(region_.pt.x) + e, float(region_.pt.y) + e, 0);
    }
    if (screen.size() == 1) return inside(screen[0], lo, hi);
    // A closed line has one more segment, from the last point back to the first: four points make
    // four segments, or three when open.
    const size_t segments = closed ? screen.size() : screen.size() - 1;
    for (size_t i = 0; i < segments; ++i)
        if (segmentMeetsBox(screen[i], screen[(i + 1) % screen.size()], lo, hi)) return true;
    return false;
}

Point3 FakeViewport::toScreen(const Point3& world) const {
    // With the default setup, world (1, 1) lands at pixel (500, 200).
    return Point3(float(setup_.width) / 2 + world.x * setup_.pixelsPerUnit,
                  float(setup_.height) / 2 - world.y * setup_.pixelsPerUnit, 0);
}

IPoint2 FakeViewport::toPixel(const Point3& world) const {
    const Point3 screen = toScreen(world);
    return {int(std::lround(screen.x)), int(std::lround(screen.y))};
}

Point3 FakeViewport::SnapPoint(const IPoint2& in, IPoint2& out, Matrix3*, DWORD) {
    Point3 plane((float(in.x) - float(setup_.width) / 2) / setup_.pixelsPerUnit,
                 (float(setup_.height) / 2 - float(in.y)) / setup_.pixelsPerUnit, 0);
    if (setup_.gridSpacing > 0) {
        plane.x = std::round(plane.x / setup_.gridSpacing) * setup_.gridSpacing;
        plane.y = std::round(plane.y / setup_.gridSpacing) * setup_.gridSpacing;
    }
    out = toPixel(plane);
    return plane;
}

}  // namespace quorin::maxhost
