#pragma once

// The dialog template of the renderer's rollout (109). Registered with the module's resources.

#include "sdk/maxsdk/resources.h"

namespace quorin::max {

const DialogTemplate& rendererRolloutDialog();

}  // namespace quorin::max
