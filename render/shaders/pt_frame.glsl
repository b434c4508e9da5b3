// Constants and the orthonormal frames shared by the path tracer's shading routines.
#ifndef QUORIN_PT_FRAME_GLSL
#define QUORIN_PT_FRAME_GLSL

const float kPi = 3.14159265358979;
const float kTwoPi = 6.28318530717959;
const float kInvPi = 0.318309886183791;

struct Frame {
    vec3 t;
    vec3 b;
    vec3 n;
};

// Branchless orthonormal basis (Duff et al. 2017) around a unit normal.
Frame makeFrame(vec3 n) {
    float s = n.z >= 0.0 ? 1.0 : -1.0;
    float a = -1.0 / (s + n.z);
    float b = n.x * n.y * a;
    Frame f;
    f.t = vec3(1.0 + s * n.x * n.x * a, s * b, -s * n.x);
    f.b = vec3(b, s + n.y * n.y * a, -n.y);
    f.n = n;
    return f;
}

vec3 toLocal(Frame f, vec3 v) {
    return vec3(dot(v, f.t), dot(v, f.b), dot(v, f.n));
}

vec3 fromLocal(Frame f, vec3 v) {
    return f.t * v.x + f.b * v.y + f.n * v.z;
}

float maxComponent(vec3 v) {
    return max(v.x, max(v.y, v.z));
}

float meanOf(vec3 v) {
    return (v.x + v.y + v.z) * (1.0 / 3.0);
}

bool anyPositive(vec3 v) {
    return v.x > 0.0 || v.y > 0.0 || v.z > 0.0;
}

#endif  // QUORIN_PT_FRAME_GLSL
