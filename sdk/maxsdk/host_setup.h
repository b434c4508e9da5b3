#pragma once

// For hosts only (the plug-in never includes this): installs the objects that answer the
// SDK's global entry points. Each may be null (the service is then missing).

#include <functional>

#include "sdk/maxsdk/max_types.h"

class Interface;
class IPathConfigMgr;
class FPInterface;
class BitmapManager;
class IInteractiveRender;

namespace MaxSDK::ColorManagement {
class IColorPipelineMgr;
}
namespace MaxSDK::RenderingAPI {
class UnifiedRenderer;
}

namespace maxsdk_host {

// What answers the global unit and frame-rate queries (units.h).
class SceneUnits {
public:
    virtual ~SceneUnits();
    virtual double systemUnitScale(int unitType) = 0;
    virtual int ticksPerFrame() = 0;
    virtual int frameRate() = 0;
};

void setCoreInterface(Interface* core);
void setPathConfigMgr(IPathConfigMgr* paths);
void setSceneUnits(SceneUnits* units);
void setColorPipelineMgr(MaxSDK::ColorManagement::IColorPipelineMgr* manager);
// What runs MAXScript text for ExecuteMAXScriptScript (it answers success); none: every script
// fails.
void setMaxScriptRunner(std::function<bool(const MSTR& script)> runner);

void setBitmapManager(BitmapManager* manager);
// What answers UnifiedRenderer::GetIInteractiveRender for a renderer; none: null.
using InteractiveRenderProvider = std::function<IInteractiveRender*(MaxSDK::RenderingAPI::UnifiedRenderer&)>;
void setInteractiveRenderProvider(InteractiveRenderProvider provider);

// The registered core interface of that internal name; null when none.
FPInterface* findCoreInterface(const MSTR& internalName);

}  // namespace maxsdk_host
