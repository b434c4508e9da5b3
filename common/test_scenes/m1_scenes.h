#pragma once

#include <vector>

#include "common/test_scenes/building_blocks.h"

namespace quorin {

// The reference set: Cornell box, white furnaces, gold spheres and the instancing stress scene.
Scene makeCornellBox();
Scene makeGgxSpheres();
Scene makeBig1mScene();
std::vector<NamedScene> makeM1Scenes();

}  // namespace quorin
