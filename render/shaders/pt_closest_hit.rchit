#version 460
#extension GL_GOOGLE_include_directive : require
// Closest hit: report what the ray met; the ray generator rebuilds the surface from it.
#include "render/shaders/pt_bindings.glsl"

layout(location = 0) rayPayloadInEXT Payload payload;
hitAttributeEXT vec2 attribs;

void main() {
    payload.t = gl_HitTEXT;
    payload.prim = uint(gl_PrimitiveID);
    payload.inst = uint(gl_InstanceCustomIndexEXT);
    payload.bary = attribs;
}
