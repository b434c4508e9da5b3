// Lets one header declare constants and records for the host (C++) and the shaders (GLSL) at
// once, so the two cannot drift apart. Include it first, then write
//   QR_CONST(uint32_t, kName, 3u);            constexpr in C++, a GLSL const
//   struct Rec { QR_FLOAT4 a; QR_UINT b; };   std430 members with the same names on both sides
// GLSL sees `uint32_t` as `uint`. In C++ the records live in namespace quorin.
#ifndef QUORIN_GPU_SHARED_H
#define QUORIN_GPU_SHARED_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

namespace quorin {

struct alignas(16) GpuFloat4 {
    float x, y, z, w;
};
struct alignas(16) GpuUint4 {
    uint32_t x, y, z, w;
};
struct alignas(8) GpuUint2 {
    uint32_t x, y;
};

}  // namespace quorin

#define QR_FLOAT float
#define QR_UINT uint32_t
#define QR_FLOAT4 GpuFloat4
#define QR_UINT4 GpuUint4
#define QR_UINT2 GpuUint2
#define QR_CONST(type, name, value) inline constexpr type name = value
#else
#define QR_FLOAT float
#define QR_UINT uint
#define QR_FLOAT4 vec4
#define QR_UINT4 uvec4
#define QR_UINT2 uvec2
#define QR_CONST(type, name, value) const type name = value
#define uint32_t uint
#endif

#endif  // QUORIN_GPU_SHARED_H
