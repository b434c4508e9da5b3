#pragma once

#include <string>
#include <vector>

#include "common/test_scenes/building_blocks.h"

namespace quorin {

// One lobe of the layered material at a time, lit and in the white furnace.
const std::vector<std::string>& m2LobeNames();
Material makeLobeMaterial(const std::string& lobe);
Scene makeLobeScene(const std::string& lobe);
Scene makeLobeFurnace(const std::string& lobe);
// A white Lambert box open towards the camera: inter-reflection at high path depths.
Scene makeConcaveFurnace();

}  // namespace quorin
