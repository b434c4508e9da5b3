// The module's entry points: how the host finds the plug-in's classes and starts and ends it.
#include <atomic>
#include <exception>

#include "common/utf8.h"
#include "max/core/paths.h"
#include "max/core/plugin_log.h"
#include "max/core/version.h"
#include "max/ipr/interactive_server.h"
#include "max/objects/light_descs.h"
#include "max/objects/material_desc.h"
#include "max/render/quorin_renderer.h"
#include "max/server/shared_server.h"
#include "max/ui/ui_registration.h"
#include "sdk/maxsdk/core_interface.h"

namespace quorin::max {
namespace {

// The host's compatibility stamp of the SDK the plug-in is built for: release 29000 (0x7148),
// API 70 (0x46), SDK revision 0.
constexpr ULONG kMaxSdkVersion = 0x71484600;

std::atomic<bool> g_initialized{false};

ClassDesc* classAt(int index) {
    switch (index) {
    case 0: return &QuorinRenderer::Descriptor::instance();
    case 1: return &materialClassDesc;
    case 2: return &areaLightDesc;
    case 3: return &domeLightDesc;
    }
    return nullptr;
}

void logLoaded() {
    Interface* core = GetCOREInterface();
    LogSys* log = core ? core->Log() : nullptr;
    if (!log) return;
    const std::string text =
        formatString("Quorin Render %s loaded: %s", versionString().c_str(), toUtf8(dlrPath()).c_str());
    log->LogEntry(SYSLOG_INFO, NO_DIALOG, L"Quorin", L"%ls", toWide(text).c_str());
}

}  // namespace
}  // namespace quorin::max

using namespace quorin::max;

#define QUORIN_EXPORT extern "C" __attribute__((visibility("default")))

QUORIN_EXPORT const MCHAR* LibDescription() {
    static const std::wstring description =
        L"Quorin Render " + versionLabel() + L" (renderer, Quorin Material, Area Light, Dome Light)";
    return description.c_str();
}

QUORIN_EXPORT int LibNumberClasses() { return 4; }

QUORIN_EXPORT ClassDesc* LibClassDesc(int index) { return classAt(index); }

QUORIN_EXPORT ULONG LibVersion() { return kMaxSdkVersion; }

QUORIN_EXPORT int LibInitialize() {
    if (g_initialized.exchange(true)) return TRUE;
    // ActiveShade sessions render on the shared server.
    ipr::installSharedInteractiveServer();
    try {
        logLoaded();
    } catch (const std::exception&) {
        // The log entry is a courtesy: a failure to write it stops nothing.
    }
    try {
        registerUi();
    } catch (const std::exception&) {
        // Without its windows the plug-in still renders; alerts are then only recorded.
    }
    return TRUE;
}

QUORIN_EXPORT int LibShutdown() {
    // No server may outlive the plug-in that talks to it.
    try {
        stopSharedServer();
    } catch (const std::exception&) {
        // Unloading goes on: the server ends by itself when the host does.
    }
    ipr::uninstallSharedInteractiveServer();
    unregisterUi();
    return TRUE;
}

// The plug-in may not be deferred: the host loads it fully at start-up.
QUORIN_EXPORT ULONG CanAutoDefer() { return 0; }
