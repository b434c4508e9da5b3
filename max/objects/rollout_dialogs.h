#pragma once

// The dialog templates of the plug-in's objects: the material's six rollouts (101 to 106) and the
// lights' (107, 108) with the creation method (110). Registered with the module's resources.

#include <vector>

#include "sdk/maxsdk/resources.h"

namespace quorin::max {

const std::vector<DialogTemplate>& materialRolloutDialogs();
const std::vector<DialogTemplate>& lightRolloutDialogs();

}  // namespace quorin::max
