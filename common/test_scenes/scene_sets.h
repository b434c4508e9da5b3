#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/test_scenes/building_blocks.h"

namespace quorin {

// The sets that make-tests writes.
bool isTestSceneSet(const std::string& set);
// True for the sets whose size comes from --width (mip: image width, mem: texture side).
bool testSceneSetTakesWidth(const std::string& set);
uint32_t defaultTestSceneWidth(const std::string& set);
// The smallest --width that still gives a valid scene (mip: a height of (9 x width) >> 4 >= 1).
uint32_t minTestSceneWidth(const std::string& set);
// Every scene of the set, in order; `width` is used by mip and mem only.
std::vector<NamedScene> makeTestSceneSet(const std::string& set, uint32_t width);

}  // namespace quorin
