#include "render/pt/light_records.h"

#include <bit>
#include <cmath>

#include "common/error.h"
#include "common/format.h"
#include "common/scene/scene.h"

namespace quorin {
namespace {

struct V3 {
    float x, y, z;
};
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(V3 a) { return std::sqrt(dot(a, a)); }

constexpr float kQuarterPi = 0.7853982f;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

LightShape makeLightShape(const float t[12], float sx, float sy, uint32_t type, uint32_t flags,
                          uint32_t lightGroup) {
    LightShape s;
    s.disk = type == 1;
    s.sides = (flags & 1u) ? 2 : 1;
    const V3 eu{t[0] * sx, t[4] * sx, t[8] * sx};
    const V3 ev{t[1] * sy, t[5] * sy, t[9] * sy};
    const float hx = -sx / 2, hy = -sy / 2;
    const V3 p0{t[0] * hx + t[1] * hy + t[3], t[4] * hx + t[5] * hy + t[7], t[8] * hx + t[9] * hy + t[11]};
    const V3 c = cross(eu, ev);
    const float cl = length(c);
    const V3 n{-c.x / cl, -c.y / cl, -c.z / cl};
    float area = cl;
    if (s.disk) area *= kQuarterPi;
    s.area = area;
    s.euLength = length(eu);
    s.evLength = length(ev);

    uint32_t bits = 0;
    if (flags & 1u) bits |= kLightGpuTwoSided;
    if (s.disk) {
        bits |= kLightGpuDisk;
    } else if (std::fabs(dot(eu, ev)) <= 1e-4f * s.euLength * s.evLength) {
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

double lightRadianceScale(uint32_t units, double intensity, double area, int sides,
                          double nitsPerUnit) {
    switch (units) {
        case kLightUnitsNits: return intensity / nitsPerUnit;
        case kLightUnitsLumens: return intensity / (area * kPi * sides) / nitsPerUnit;
        case kLightUnitsWatts: return intensity * 683.0 / (area * kPi * sides) / nitsPerUnit;
        case kLightUnitsCandela: return intensity / area / nitsPerUnit;
        default: return intensity;
    }
}

double lightPowerWeight(double radianceLuminance, double area, int sides) {
    const double w = radianceLuminance * area * kPi * sides;
    return !(w > 1e-12) ? 1e-12 : w;  // also catches a NaN
}

void checkLightCount(size_t lights) {
    if (lights >= (size_t(1) << 23)) {
        throwError(format("too many lights for the 23-bit light index: %zu (at most %u)", lights,
                          (1u << 23) - 1));
    }
}

}  // namespace quorin
