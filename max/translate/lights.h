#pragma once

// Lights and the environment.

#include <vector>

#include "max/translate/translation_context.h"

namespace quorin::max {

// Appends the lights of the nodes and sets the environment.
void translateLights(TranslationContext& context, const std::vector<INode*>& nodes);

}  // namespace quorin::max
