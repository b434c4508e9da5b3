/*
 * Turns the description of one area light into the numbers the renderer uses for it.
 * makeLightShape builds the parallelogram, its normal and its area, and leaves the record's
 * radiance at zero. The area and side count then feed the unit conversion, the check that the
 * final radiance is finite, and the selection weight. No state is kept between calls, and a light
 * without area ends up with zero radiance instead of NaN.
 */
#include "render/pt/light_records.h"

#include <bit>
#include <cfloat>
#include <cmath>

#include "common/error.h"
#include "common/format.h"
#include "common/scene/scene.h"

namespace quorin {
namespace {

struct V3 {
    float x, y, z;
};
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// In double: the product of two small edges stays exact where a float one underflows.
double length(V3 a) { return std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z); }

constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

LightShape makeLightShape(const float t[12], float sx, float sy, uint32_t type, uint32_t flags, uint32_t lightGroup) {
    LightShape s;
    s.disk = type == 1;
    s.sides = (flags & 1u) ? 2 : 1;
    const V3 eu{t[0] * sx, t[4] * sx, t[8] * sx};
    const V3 ev{t[1] * sy, t[5] * sy, t[9] * sy};
    // The transform places the light's centre, so p0 is that centre minus half of eu and half of
    // ev. Unrotated and sized 2 by 4, the corner is the translation plus (-1, -2, 0).
    const float hx = -sx / 2, hy = -sy / 2;
    const V3 p0{t[0] * hx + t[1] * hy + t[3], t[4] * hx + t[5] * hy + t[7], t[8] * hx + t[9] * hy + t[11]};
    // The length of eu x ev is the parallelogram's area and its negated direction the normal.
    // Without rotation, positive sizes give -z, the same as the fallback normal.
    const double c[3] = {double(eu.y) * ev.z - double(eu.z) * ev.y, double(eu.z) * ev.x - double(eu.x) * ev.z,
                         double(eu.x) * ev.y - double(eu.y) * ev.x};
    const double cl = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // A light without area (scaled to nothing) still gets a finite normal: nothing it holds
    // may be NaN, though it emits nothing.
    const V3 n =
        cl > 0 && std::isfinite(cl) ? V3{float(-c[0] / cl), float(-c[1] / cl), float(-c[2] / cl)} : V3{0, 0, -1};
    // The inscribed ellipse covers pi/4 of the parallelogram: 2 by 3 gives 6 for a rectangle,
    // about 4.71 for a disk.
    s.area = s.disk ? cl * kQuarterPi : cl;
    const float area = float(s.area);
    s.euLength = float(length(eu));
    s.evLength = float(length(ev));

    uint32_t bits = 0;
    if (flags & 1u) bits |= kLightGpuTwoSided;
    if (s.disk) {
        bits |= kLightGpuDisk;
    } else if (std::fabs(dot(eu, ev)) <= 1e-4f * s.euLength * s.evLength) {
        // The dot product is the cosine times both lengths, so the tolerance of 1e-4 applies to
        // the angle whatever the light's size.
        bits |= kLightGpuRightAngled;
    }

    s.record.p0Area = {p0.x, p0.y, p0.z, area};
    s.record.eu = {eu.x, eu.y, eu.z, 0.0f};
    s.record.ev = {ev.x, ev.y, ev.z, 0.0f};
    s.record.nrmFlags = {n.x, n.y, n.z, std::bit_cast<float>(bits)};
    s.record.radianceSel = {0.0f, 0.0f, 0.0f, 0.0f};
    s.record.extra = {lightGroup, 0, 0, 0};

    const float quad[12] = {eu.x, ev.x, n.x, p0.x, eu.y, ev.y, n.y, p0.y, eu.z, ev.z, n.z, p0.z};
    for (int i = 0; i < 12; ++i) s.quad[i] = quad[i];
    s.mask = (flags & 2u) ? 42u : 10u;
    return s;
}

double lightRadianceScale(uint32_t units, double intensity, double area, int sides, double nitsPerUnit) {
    switch (units) {
    case kLightUnitsNits: return intensity / nitsPerUnit;
    // A side radiating evenly in all directions emits pi x area x radiance: 100 lumens from one
    // side of area 2 are about 15.9 nits.
    case kLightUnitsLumens: return intensity / (area * kPi * sides) / nitsPerUnit;
    case kLightUnitsWatts: return intensity * 683.0 / (area * kPi * sides) / nitsPerUnit;
    case kLightUnitsCandela: return intensity / area / nitsPerUnit;
    default: return intensity;
    }
}

bool emittedRadiance(double area, double scale, const float colour[3], const float tint[3], float radiance[3]) {
    // A NaN area fails both comparisons. One bad channel clears all three, so a light never keeps
    // a partial colour.
    bool finite = area >= double(FLT_MIN) && area <= double(FLT_MAX);
    double value[3];
    for (int k = 0; k < 3; ++k) {
        value[k] = double(colour[k]) * tint[k] * scale;
        finite = finite && std::fabs(value[k]) <= double(FLT_MAX);  // false for a NaN too
    }
    for (int k = 0; k < 3; ++k) radiance[k] = finite ? float(value[k]) : 0.0f;
    return finite;
}

double lightPowerWeight(double radianceLuminance, double area, int sides) {
    const double w = radianceLuminance * area * kPi * sides;
    return !(w > 1e-12) ? 1e-12 : w;  // also catches a NaN
}

void checkLightCount(size_t lights) {
    if (lights >= (size_t(1) << 23)) {
        throwError(format("too many lights for the 23-bit light index: %zu (at most %u)", lights, (1u << 23) - 1));
    }
}

}  // namespace quorin
