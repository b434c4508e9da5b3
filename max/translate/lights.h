#pragma once

// The plug-in's lights as scene lights and the environment: every enabled Quorin Area Light
// with a size becomes a light, the first enabled Quorin Dome Light the environment (with a
// texture for its image), and without one the environment is a constant white of intensity 1.
// The host's other lights and its environment map are reported and left out.

#include <vector>

#include "max/translate/translation_context.h"

namespace quorin::max {

// Appends the lights of the nodes (and dome textures) and sets the environment. Notes every
// node's handle in the state's translated light nodes.
void translateLights(TranslationContext& context, const std::vector<INode*>& nodes);

// Appends the area light of the node; false when the light is switched off or has no parameter
// block (true also when it is skipped for having no size).
bool translateAreaLight(TranslationContext& context, INode& node, Object& light);

// Makes the node's dome light the environment: its image as a dome texture, or a constant
// environment of its intensity when it has no image that can be found.
void translateDomeLight(TranslationContext& context, INode& node);

// The lights, dome textures and environment of the host's scene at t into `target` (a fresh
// scene), for an interactive session whose lights changed. Does nothing when the system unit is
// not a positive finite length.
void translateSceneSettings(MaxSDK::RenderingAPI::IRenderSessionContext& session, TimeValue t, TranslationState& state,
                            Scene& target);

}  // namespace quorin::max
