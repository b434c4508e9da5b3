// The ray payload shared by the RtScene test renderer's ray generation, miss and closest hit.

struct RtPayload {
    float t;     // hit distance, -1 on a miss
    uint prim;   // primitive index of the hit
    vec2 bary;   // barycentrics of corners 1 and 2
};
