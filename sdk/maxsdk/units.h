#pragma once

// The scene's system unit and frame rate, as the SDK's global queries give them.

#include "sdk/maxsdk/max_types.h"

// Unit types of GetSystemUnitScale.
inline constexpr int UNITS_INCHES = 0;
inline constexpr int UNITS_FEET = 1;
inline constexpr int UNITS_MILES = 2;
inline constexpr int UNITS_MILLIMETERS = 3;
inline constexpr int UNITS_CENTIMETERS = 4;
inline constexpr int UNITS_METERS = 5;
inline constexpr int UNITS_KILOMETERS = 6;

// One system unit expressed in units of `type` (0.01 for UNITS_METERS in a centimetre
// scene); 0 before the host is up.
double GetSystemUnitScale(int type);
// Ticks of one frame at the scene's frame rate; 0 before the host is up.
int GetTicksPerFrame();
// Frames a second; 0 before the host is up.
int GetFrameRate();
