#pragma once

// The renderer's scene-export interface: translates the host's scene as a final frame does
// and writes it as a scene file, for tools that want the scene a render would see without
// rendering it. The renderer publishes it under kSceneExportInterfaceId.

#include "sdk/maxsdk/animatable.h"
#include "sdk/maxsdk/rendering_api.h"

namespace quorin::max {

inline constexpr Interface_ID kSceneExportInterfaceId{0x6f1c2a60, 0x3d8b9e30};

class ISceneExport : public BaseInterface {
public:
    Interface_ID GetID() override { return kSceneExportInterfaceId; }
    // Translates the scene of `context` at t with the renderer's parameters at t and a fresh
    // translation state, then writes it to `path` (a whole scene file; nothing is written
    // when `path` is empty). False with `error` set when the scene cannot be built, fails
    // validation or cannot be written.
    virtual bool ExportScene(MaxSDK::RenderingAPI::IRenderSessionContext& context, TimeValue t, const MCHAR* path,
                             MSTR& error) = 0;
};

}  // namespace quorin::max
