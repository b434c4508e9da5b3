#pragma once

// For hosts only (the plug-in never includes this): installs the objects that answer the
// SDK's global entry points. Each may be null (the service is then missing).

#include <functional>

#include "platform/maxsdk/max_types.h"

class Interface;
class IPathConfigMgr;
class FPInterface;

namespace MaxSDK::ColorManagement {
class IColorPipelineMgr;
}

namespace maxsdk_host {

void setCoreInterface(Interface* core);
void setPathConfigMgr(IPathConfigMgr* paths);
void setColorPipelineMgr(MaxSDK::ColorManagement::IColorPipelineMgr* manager);
// What runs MAXScript text for ExecuteMAXScriptScript (it answers success); none: every script
// fails.
void setMaxScriptRunner(std::function<bool(const MSTR& script)> runner);

// The registered core interface of that internal name; null when none.
FPInterface* findCoreInterface(const MSTR& internalName);

}  // namespace maxsdk_host
