#pragma once

#include <cstdint>
#include <string>

#include "common/scene/scene.h"

namespace quorin {

// Decodes every texture of the scene that has a path but no pixels; a file that cannot be read
// is logged, left without pixels and counted. Relative paths start at baseFolder (the current
// folder when it is empty).
uint64_t decodeSceneTextures(Scene& scene, const std::string& baseFolder);

}  // namespace quorin
