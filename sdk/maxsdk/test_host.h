#pragma once

// The stand-in test host publishes an empty core interface of this identity, which 3ds Max
// never does: a plug-in finds out through GetCOREInterface that it runs on the test host.

#include "sdk/maxsdk/max_types.h"

inline constexpr Interface_ID kStandInTestHostId(0x51a7d0e5, 0x7e57b057);
