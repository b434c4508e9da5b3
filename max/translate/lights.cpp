#include "max/translate/lights.h"

namespace quorin::max {

void translateLights(TranslationContext& context, const std::vector<INode*>& nodes) {
    for (INode* node : nodes)
        if (node) context.state->lightNodes.push_back(node->GetHandle());
    Environment& environment = context.scene.environment;
    environment.type = kEnvConstant;
    environment.colour = {1.0f, 1.0f, 1.0f};
    environment.intensity = 1.0f;
    environment.visibleToCamera = 1;
    context.scene.hasEnvironment = true;
}

}  // namespace quorin::max
