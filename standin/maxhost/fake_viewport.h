#pragma once

// A stand-in viewport: a top view of the construction plane (the world's XY plane at z = 0) in a
// window of width x height pixels, pixelsPerUnit pixels a world unit, the world's origin at the
// window's centre and y growing upwards. Its graphics window records what objects draw, with the
// transform and colour each line was drawn with, and in pick mode tests the lines against the
// hit region in screen space, as the host does.

#include <vector>

#include "sdk/maxsdk/viewport.h"

namespace quorin::maxhost {

class FakeViewport;

class RecordingGraphicsWindow final : public GraphicsWindow {
public:
    struct Line {
        std::vector<Point3> points;  // object space, as drawn
        bool closed = false;
        Point3 colour;
        Matrix3 transform;  // object to world
    };

    explicit RecordingGraphicsWindow(const FakeViewport& view) : view_(view) {}

    void setTransform(const Matrix3& m) override { transform_ = m; }
    void setColor(ColorType, const Point3& rgb) override { colour_ = rgb; }
    // Records the line, or in pick mode tests it against the hit region.
    void polyline(int count, Point3* xyz, Point3* rgb, int closed, int* edgeFlags) override;
    DWORD getRndLimits() override { return limits_; }
    void setRndLimits(DWORD limits) override { limits_ = limits; }
    void setHitRegion(HitRegion* region) override { region_ = region ? *region : HitRegion(); }
    void clearHitCode() override { hit_ = outside_ = false; }
    // A window region (not crossing) is hit only when every line drawn lies inside it.
    BOOL checkHitCode() override { return hit_ && !outside_; }

    // The lines drawn (not those picked) since the last clear.
    std::vector<Line> lines;

private:
    // Whether the line meets the region; for a window region, whether it lies inside it.
    bool meetsRegion(const std::vector<Point3>& screen, bool closed) const;

    const FakeViewport& view_;
    Matrix3 transform_;
    Point3 colour_;
    DWORD limits_ = GW_WIREFRAME | GW_ILLUM;
    HitRegion region_;
    bool hit_ = false;
    bool outside_ = false;  // a line left the window region
};

class FakeViewport final : public ViewExp {
public:
    struct Setup {
        int width = 800;
        int height = 600;
        float pixelsPerUnit = 100.0f;
        float gridSpacing = 0.0f;  // snaps construction points to multiples of it; 0: no snap
        float nonScalingObjectSize = 1.0f;
        bool alive = true;
        bool perspective = true;
        INode* camera = nullptr;  // the node of a camera view
    };

    FakeViewport() : FakeViewport(Setup()) {}
    explicit FakeViewport(const Setup& setup) : setup_(setup), gw_(*this) {}

    bool IsAlive() override { return setup_.alive; }
    INode* GetViewCamera() override { return setup_.camera; }
    BOOL IsPerspView() override { return setup_.perspective || setup_.camera; }
    GraphicsWindow* getGW() override { return &gw_; }
    float GetVPWorldWidth(const Point3&) override { return float(setup_.width) / setup_.pixelsPerUnit; }
    float NonScalingObjectSize() override { return setup_.nonScalingObjectSize; }
    Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane2d = nullptr, DWORD flags = 0) override;
    void SnapPreview(const IPoint2& in, const IPoint2& out, Matrix3* plane2d = nullptr, DWORD flags = 0) override {
        ++snapPreviews;
    }

    RecordingGraphicsWindow& window() { return gw_; }
    // Where a world point appears in the window, in pixels (not rounded).
    Point3 toScreen(const Point3& world) const;
    // The pixel nearest to where a point of the construction plane appears.
    IPoint2 toPixel(const Point3& world) const;

    int snapPreviews = 0;

private:
    Setup setup_;
    RecordingGraphicsWindow gw_;
};

}  // namespace quorin::maxhost
