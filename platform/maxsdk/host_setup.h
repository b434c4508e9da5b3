#pragma once

// For hosts only (the plug-in never includes this): installs the objects that answer the
// SDK's global entry points. Each may be null (the service is then missing).

class Interface;
class IPathConfigMgr;

namespace MaxSDK::ColorManagement {
class IColorPipelineMgr;
}

namespace maxsdk_host {

void setCoreInterface(Interface* core);
void setPathConfigMgr(IPathConfigMgr* paths);
void setColorPipelineMgr(MaxSDK::ColorManagement::IColorPipelineMgr* manager);

}  // namespace maxsdk_host
