#version 460
#extension GL_EXT_ray_tracing : require
#extension GL_GOOGLE_include_directive : require

#include "render/shaders/rt_common.glsl"

layout(location = 0) rayPayloadInEXT RtPayload payload;

void main() {
    payload.t = -1.0;
}
