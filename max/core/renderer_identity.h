#pragma once

// The plug-in's renderer as the folders below max/render see it: its class id and its settings.
// The class itself (QuorinRenderer, max/render/quorin_renderer.h) implements the settings
// source, so these folders reach it without including the render orchestration.

#include "max/core/renderer_settings.h"
#include "sdk/maxsdk/max_types.h"

class Renderer;

namespace quorin::max {

inline constexpr Class_ID kQuorinRendererClassId{0x6f1c2a47, 0x3d8b9e15};

class RendererSettingsSource {
public:
    // The parameters at time t; the defaults where the block is missing or a read fails.
    virtual RendererSettings readSettings(TimeValue t) const = 0;

protected:
    ~RendererSettingsSource() = default;
};

// The settings of `renderer` when it is Quorin's; null for any other renderer and for null.
const RendererSettingsSource* quorinSettingsOf(Renderer* renderer);

}  // namespace quorin::max
