#pragma once

// For hosts only (the plug-in never includes this): installs the objects that answer the
// SDK's global entry points. Each may be null (the service is then missing).

class Interface;
class IPathConfigMgr;

namespace MaxSDK::ColorManagement {
class IColorPipelineMgr;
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

}  // namespace maxsdk_host
