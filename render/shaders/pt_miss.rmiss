#version 460
#extension GL_GOOGLE_include_directive : require
// Miss: the ray met nothing.
#include "render/shaders/pt_bindings.glsl"

layout(location = 0) rayPayloadInEXT Payload payload;

void main() {
    payload.t = -1.0;
}
