/*
 * Answers the global unit and frame-rate queries from the SceneUnits object last set, which is not
 * owned here, and returns 0 while none is set.
 */
#include "sdk/maxsdk/units.h"

#include <atomic>

#include "sdk/maxsdk/host_setup.h"

namespace {
std::atomic<maxsdk_host::SceneUnits*> g_units{nullptr};
}  // namespace

double GetSystemUnitScale(int type) {
    // Loaded once, so the null test and the call use the same pointer.
    maxsdk_host::SceneUnits* units = g_units.load();
    return units ? units->systemUnitScale(type) : 0.0;
}

int GetTicksPerFrame() {
    maxsdk_host::SceneUnits* units = g_units.load();
    return units ? units->ticksPerFrame() : 0;
}

int GetFrameRate() {
    maxsdk_host::SceneUnits* units = g_units.load();
    return units ? units->frameRate() : 0;
}

namespace maxsdk_host {
SceneUnits::~SceneUnits() = default;
void setSceneUnits(SceneUnits* units) { g_units.store(units); }
}  // namespace maxsdk_host
