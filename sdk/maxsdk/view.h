#pragma once

// The view a render sees the scene from, for objects whose render mesh depends on it.

#include "sdk/maxsdk/max_types.h"

inline constexpr int PROJ_PERSPECTIVE = 0;
inline constexpr int PROJ_PARALLEL = 1;

class View {
public:
    Matrix3 affineTM;  // world to camera
    int projType = PROJ_PERSPECTIVE;
    float fov = 0.0f;  // horizontal, radians
    int screenW = 0;
    int screenH = 0;
};
