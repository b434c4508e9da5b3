#pragma once

// For hosts only (the plug-in never includes this): installs the objects that answer the
// SDK's global entry points. Each may be null (the service is then missing).

class IColorPipelineMgr;
class Interface;
class IPathConfigMgr;

namespace maxsdk_host {

void setCoreInterface(Interface* core);
void setPathConfigMgr(IPathConfigMgr* paths);
void setColorPipelineMgr(IColorPipelineMgr* pipeline);

}  // namespace maxsdk_host
