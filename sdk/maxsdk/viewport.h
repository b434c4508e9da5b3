#pragma once

// The host's viewports as objects draw into them: a viewport (ViewExp) with its graphics window,
// hit regions for picking, and the interface colours.

#include "sdk/maxsdk/max_types.h"

class INode;

// Kinds of hit region (MakeHitRegion's type).
inline constexpr int POINT_RGN = 0x1;  // a square of 2 epsilon + 1 pixels around a point
inline constexpr int RECT_RGN = 0x2;   // the box between two points

class HitRegion {
public:
    int type = POINT_RGN;
    int crossing = TRUE;  // boxes: touching is enough; otherwise the whole shape must lie inside
    int epsilon = 0;
    IPoint2 pt;         // point regions
    IPoint2 corner[2];  // box regions
};

// A region around p[0] (points) or between p[0] and p[1] (boxes).
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, IPoint2* p);

// Render limits of a graphics window.
inline constexpr DWORD GW_WIREFRAME = 0x1;
inline constexpr DWORD GW_ILLUM = 0x2;
inline constexpr DWORD GW_PICK = 0x100;

enum ColorType { LINE_COLOR = 0 };

class GraphicsWindow {
public:
    virtual ~GraphicsWindow();
    // The object-to-world transform of what is drawn next.
    virtual void setTransform(const Matrix3& m) = 0;
    virtual void setColor(ColorType which, const Point3& rgb) = 0;
    // A line through `count` points (`closed`: back to the first); per-point colours and edge
    // flags may be null.
    virtual void polyline(int count, Point3* xyz, Point3* rgb, int closed, int* edgeFlags) = 0;
    virtual DWORD getRndLimits() = 0;
    virtual void setRndLimits(DWORD limits) = 0;
    // In pick mode (GW_PICK) drawing tests the shapes against the region instead.
    virtual void setHitRegion(HitRegion* region) = 0;
    virtual void clearHitCode() = 0;
    virtual BOOL checkHitCode() = 0;
};

class ViewExp {
public:
    virtual ~ViewExp();
    virtual bool IsAlive() = 0;
    // The camera node the viewport looks through; null for a viewport without a camera.
    virtual INode* GetViewCamera() = 0;
    // True for a perspective viewport (camera views included); false for top, front, ...
    virtual BOOL IsPerspView() = 0;
    virtual GraphicsWindow* getGW() = 0;
    // How many world units the viewport shows across, at the depth of the world point.
    virtual float GetVPWorldWidth(const Point3& world) = 0;
    // The user's factor for objects drawn at a constant size on screen.
    virtual float NonScalingObjectSize() = 0;
    // The point of the construction plane under the mouse, snapped as the user asked; `out`
    // receives the snapped mouse position.
    virtual Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane2d = nullptr, DWORD flags = 0) = 0;
    // Shows where a click would snap to.
    virtual void SnapPreview(const IPoint2& in, const IPoint2& out, Matrix3* plane2d = nullptr, DWORD flags = 0) = 0;
};

// Interface colours (GetUIColor's argument).
inline constexpr int COLOR_SELECTION = 0;
inline constexpr int COLOR_FREEZE = 2;

// The host's interface colour; black before the host is up.
Point3 GetUIColor(int which);
