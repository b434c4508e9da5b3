/*
 * Defines the plain values that the other SDK headers pass around: times and validity intervals,
 * identities, vectors, colours, transforms and boxes. They own no resources, copy freely and
 * compare exactly, without a tolerance for floats. Intervals and 3D boxes both have an empty state
 * that their operations preserve: intersecting with an empty interval stays empty, and
 * transforming an empty box gives an empty box. Points go through Matrix3 as row vectors, and Box3
 * builds on that to transform its corners.
 */
#pragma once

// Value types of the 3ds Max SDK stand-in: the host's texts, times, intervals, class
// identities and small vectors, as the plug-in's code uses them.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

using MCHAR = wchar_t;  // the host's wide text
using MSTR = std::wstring;
using BOOL = int;
using DWORD = uint32_t;
using USHORT = uint16_t;
using ULONG = uint32_t;   // 32 bits, as on the host's platform
using HINSTANCE = void*;  // a module: the base address it was loaded at
using HWND = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Animation time in ticks.
using TimeValue = int;
// At 30 frames per second one frame is 4800 / 30 = 160 ticks.
inline constexpr TimeValue TIME_TICKSPERSEC = 4800;
inline constexpr TimeValue TIME_NegInfinity = INT_MIN;
inline constexpr TimeValue TIME_PosInfinity = INT_MAX;

// A range of times over which a value holds.
class Interval {
public:
    constexpr Interval() = default;  // empty
    constexpr Interval(TimeValue start, TimeValue end) : start_(start), end_(end) {}
    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    // The second test is needed because a default interval has equal ends, which would otherwise
    // count as the single instant TIME_NegInfinity. Other intervals with equal ends are not empty:
    // (0, 0) holds at time 0.
    constexpr bool Empty() const { return start_ > end_ || (start_ == TIME_NegInfinity && end_ == TIME_NegInfinity); }
    constexpr bool InInterval(TimeValue t) const { return !Empty() && t >= start_ && t <= end_; }
    void SetInfinite() { *this = Interval(TIME_NegInfinity, TIME_PosInfinity); }
    void SetEmpty() { *this = Interval(); }
    // Intersection.
    Interval& operator&=(const Interval& other) {
        // An empty operand gives the default empty interval. Otherwise the later start and the
        // earlier end are kept: 0..100 with 50..200 gives 50..100. Disjoint ranges such as 0..10
        // and 20..30 give start 20 and end 10, which Empty() recognises but which does not compare
        // equal to NEVER.
        if (Empty() || other.Empty()) SetEmpty();
        else *this = Interval(start_ > other.start_ ? start_ : other.start_, end_ < other.end_ ? end_ : other.end_);
        return *this;
    }
    constexpr bool operator==(const Interval& other) const = default;

private:
    TimeValue start_ = TIME_NegInfinity;
    TimeValue end_ = TIME_NegInfinity;
};
inline constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline constexpr Interval NEVER{};

// A class's identity: two 32-bit words.
class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Class_ID& other) const = default;
    // Orders by the first word and uses the second only to break ties, so (1, 9) comes before (2,
    // 0). This agrees with ==, as ordered containers need.
    constexpr bool operator<(const Class_ID& other) const { return a_ != other.a_ ? a_ < other.a_ : b_ < other.b_; }

private:
    ULONG a_ = 0;
    ULONG b_ = 0;
};

// The super class: the kind of plug-in a class is.
using SClass_ID = ULONG;
inline constexpr SClass_ID BASENODE_CLASS_ID = 0x1;
inline constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
inline constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
inline constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
inline constexpr SClass_ID RENDERER_CLASS_ID = 0x900;
inline constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;

class Point3 {
public:
    float x = 0, y = 0, z = 0;
    constexpr Point3() = default;
    constexpr Point3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr bool operator==(const Point3&) const = default;
    // There is no range check: every index other than 0 and 1 means z.
    constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    constexpr Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Point3 operator-() const { return {-x, -y, -z}; }
    constexpr Point3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Point3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Point3& operator+=(const Point3& o) { return *this = *this + o; }
};
inline constexpr Point3 operator*(float s, const Point3& p) { return p * s; }
inline constexpr float DotProd(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(const Point3& p) { return std::sqrt(DotProd(p, p)); }
// The unit vector along p; the zero vector stays zero.
inline Point3 Normalize(const Point3& p) {
    const float length = Length(p);
    // The test prevents a division by zero.
    return length > 0 ? p / length : p;
}

class Color {
public:
    float r = 0, g = 0, b = 0;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
    constexpr bool operator==(const Color&) const = default;
    constexpr Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b}; }
    constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b}; }
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s}; }
    constexpr Color operator/(float s) const { return {r / s, g / s, b / s}; }
    Color& operator+=(const Color& o) { return *this = *this + o; }
    // Raises every component below 0 to 0.
    void ClampMin() {
        r = std::max(r, 0.0f);
        g = std::max(g, 0.0f);
        b = std::max(b, 0.0f);
    }
};
inline constexpr Color operator*(float s, const Color& c) { return c * s; }

class IPoint2 {
public:
    int x = 0, y = 0;
    constexpr IPoint2() = default;
    constexpr IPoint2(int x_, int y_) : x(x_), y(y_) {}
    constexpr bool operator==(const IPoint2&) const = default;
};

class Point2 {
public:
    float x = 0, y = 0;
    constexpr Point2() = default;
    constexpr Point2(float x_, float y_) : x(x_), y(y_) {}
    constexpr bool operator==(const Point2&) const = default;
};

// A pixel rectangle, edges inclusive.
class Box2 {
public:
    // With inclusive edges the width is right - left + 1, so a default box covers the single pixel
    // (0, 0) and is not empty.
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr Box2() = default;
    constexpr Box2(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    constexpr bool operator==(const Box2&) const = default;
};

// A colour with alpha, as texture maps answer.
class AColor {
public:
    // Alpha starts at 1, so a colour built from three components is opaque.
    float r = 0, g = 0, b = 0, a = 1;
    constexpr AColor() = default;
    constexpr AColor(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const AColor&) const = default;
};

// A row-vector transform: three axis rows and the translation row; p' = p * M.
class Matrix3 {
public:
    Matrix3() { IdentityMatrix(); }
    void IdentityMatrix() {
        rows_[0] = {1, 0, 0};
        rows_[1] = {0, 1, 0};
        rows_[2] = {0, 0, 1};
        rows_[3] = {0, 0, 0};
    }
    const Point3& GetRow(int i) const { return rows_[i]; }
    void SetRow(int i, const Point3& row) { rows_[i] = row; }
    const Point3& GetTrans() const { return rows_[3]; }
    void SetTrans(const Point3& t) { rows_[3] = t; }
    // Each row is where the matching axis goes, scaled by that coordinate, and the translation row
    // is added last. With identity axes and translation (10, 0, 0), the point (1, 2, 3) becomes
    // (11, 2, 3). A direction must not go through here, since the translation would be added to
    // it.
    Point3 PointTransform(const Point3& p) const { return rows_[0] * p.x + rows_[1] * p.y + rows_[2] * p.z + rows_[3]; }
    bool operator==(const Matrix3& other) const { return std::equal(rows_, rows_ + 4, other.rows_); }

private:
    Point3 rows_[4];
};
inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }

// An axis-aligned box; a new box is empty.
class Box3 {
public:
    // The limits start inverted, so the first point added replaces both: adding (1, 2, 3) to a new
    // box makes pmin and pmax equal to it. This relies on coordinates staying within 1e30 in
    // magnitude.
    Point3 pmin{1e30f, 1e30f, 1e30f};
    Point3 pmax{-1e30f, -1e30f, -1e30f};
    Box3() = default;
    Box3(const Point3& low, const Point3& high) : pmin(low), pmax(high) {}
    void Init() { *this = Box3(); }
    bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
    Box3& operator+=(const Point3& p) {
        for (int i = 0; i < 3; ++i) {
            pmin[i] = std::min(pmin[i], p[i]);
            pmax[i] = std::max(pmax[i], p[i]);
        }
        return *this;
    }
    // Grows every side by s.
    void EnlargeBy(float s) {
        // An empty box has no sides to move and keeps its inverted limits. A negative s shrinks
        // the box and can make it empty: sides from 0 to 1 with s = -1 become 1 to 0.
        if (IsEmpty()) return;
        pmin = pmin - Point3(s, s, s);
        pmax = pmax + Point3(s, s, s);
    }
    Point3 operator[](int corner) const {
        // Bits 0, 1 and 2 of the corner number choose the upper limit for x, y and z. Corner 5
        // (binary 101) is therefore (pmax.x, pmin.y, pmax.z), and 0 to 7 cover all eight.
        return {(corner & 1) ? pmax.x : pmin.x, (corner & 2) ? pmax.y : pmin.y, (corner & 4) ? pmax.z : pmin.z};
    }
};
// The box around the transformed corners.
inline Box3 operator*(const Box3& box, const Matrix3& m) {
    Box3 out;
    // Without this return, the inverted limits would be transformed as if they were real corners
    // and give a huge box that is no longer empty.
    if (box.IsEmpty()) return out;
    // All eight corners are needed because a rotation can make any of them the extreme one. The
    // result encloses the transformed box but may be larger than its contents need.
    for (int corner = 0; corner < 8; ++corner) out += box[corner] * m;
    return out;
}

// A published interface's identity: two 32-bit words.
class Interface_ID {
public:
    constexpr Interface_ID() = default;
    constexpr Interface_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Interface_ID& other) const = default;

private:
    ULONG a_ = 0;
    ULONG b_ = 0;
};

using ParamID = short;
using BlockID = short;
