/*
 * Keeps the host's core interface and path configuration in two atomic pointers, which the
 * maxsdk_host setters install and the global getters read. The free functions forward to the
 * installed core and answer a zero colour or 0 while there is none.
 */
#include "sdk/maxsdk/core_interface.h"

#include <atomic>

#include "sdk/maxsdk/host_setup.h"
#include "sdk/maxsdk/viewport.h"

namespace {
std::atomic<Interface*> g_core{nullptr};
std::atomic<IPathConfigMgr*> g_paths{nullptr};
}  // namespace

LogSys::~LogSys() = default;
Interface::~Interface() = default;
ClassDirectory::~ClassDirectory() = default;
DllDir::~DllDir() = default;
IPathConfigMgr::~IPathConfigMgr() = default;

Interface* GetCOREInterface() { return g_core.load(); }
IPathConfigMgr* IPathConfigMgr::GetPathConfigMgr() { return g_paths.load(); }

Point3 GetUIColor(int which) {
    // Loaded once into a local, so the null test and the call use the same pointer even if
    // setCoreInterface runs in between.
    Interface* core = GetCOREInterface();
    return core ? core->GetUIColor(which) : Point3();
}

int RegisterNotification(NOTIFYPROC proc, void* param, int code) {
    Interface* core = GetCOREInterface();
    return core ? core->RegisterNotification(proc, param, code) : 0;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code) {
    Interface* core = GetCOREInterface();
    return core ? core->UnRegisterNotification(proc, param, code) : 0;
}

namespace maxsdk_host {
void setCoreInterface(Interface* core) { g_core.store(core); }
void setPathConfigMgr(IPathConfigMgr* paths) { g_paths.store(paths); }
}  // namespace maxsdk_host
