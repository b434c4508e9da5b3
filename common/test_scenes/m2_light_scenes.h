#pragma once

#include <string>
#include <vector>

#include "common/test_scenes/building_blocks.h"

namespace quorin {

// A small still life under rectangle, disk and mixed lights, and a Z-up scene lit by a dome image.
const std::vector<std::string>& m2LightKinds();
Scene makeLightScene(const std::string& kind);
// `domeImagePath` is stored as given; the image is only opened when the scene is rendered.
Scene makeDomeScene(const std::string& domeImagePath);

}  // namespace quorin
