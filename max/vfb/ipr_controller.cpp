#include "max/vfb/ipr_controller.h"

#include <atomic>
#include <mutex>

#include "max/render/plugin_log.h"
#include "max/render/quorin_renderer.h"
#include "max/vfb/vfb_window.h"
#include "platform/maxsdk/core_interface.h"
#include "platform/maxsdk/maxscript.h"

namespace quorin::max::ipr {

namespace {

constexpr wchar_t kFinalRunningText[] = L"a final render is running: wait for it to end (or press Esc), then try again.";

// The counters are changed on the final render's thread and read on the main thread.
std::atomic<int32_t> g_finalNesting{0};
std::atomic<uint32_t> g_refusedDuringFinal{0};

std::mutex g_regionMutex;
IprRegion g_region;

}  // namespace

bool finalRunning() { return g_finalNesting.load() > 0; }

uint32_t refusedDuringFinalCount() { return g_refusedDuringFinal.load(); }

// The interactive render itself needs the host's interactive rendering of the renderer; until
// a session is running none of the stop paths has anything to end.
bool iprRunning() { return false; }

void stopIpr(const wchar_t*) {}

bool startIpr(std::wstring& error) {
    if (finalRunning()) {
        error = kFinalRunningText;
        ++g_refusedDuringFinal;
        recordTrace("ipr: Start IPR refused (a final is running)");
        return false;
    }
    Interface* core = GetCOREInterface();
    if (!core) {
        error = L"no Max interface";
        return false;
    }
    auto* renderer = dynamic_cast<QuorinRenderer*>(core->GetRenderer(RS_Production, true));
    if (!renderer) {
        error = L"the production renderer is not Quorin (Render Setup > Renderer).";
        return false;
    }
    if (core->GetRendWidth() < 1 || core->GetRendHeight() < 1) {
        error = L"invalid output size";
        return false;
    }
    vfb::openVfb();
    if (!renderer->GetIInteractiveRender()) {
        error = L"the renderer has no interactive interface";
        return false;
    }
    error = L"the interactive session did not start (see the Render Message Window).";
    recordTrace("ipr: no session after BeginSession");
    return false;
}

bool renderFinalFromVfb(std::wstring* error) {
    if (!finalRunning()) {
        ExecuteMAXScriptScript(L"max quick render", MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, TRUE);
        return true;
    }
    if (error) *error = kFinalRunningText;
    ++g_refusedDuringFinal;
    recordTrace("ipr: Render refused (a final is running)");
    return false;
}

void setIprRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    {
        std::lock_guard lock(g_regionMutex);
        g_region = x0 >= x1 || y0 >= y1 ? IprRegion{} : IprRegion{x0, y0, x1, y1};
    }
    vfb::invalidateVfb();
}

IprRegion iprRegion() {
    std::lock_guard lock(g_regionMutex);
    return g_region;
}

FinalRenderScope::FinalRenderScope() : firstHolder_(g_finalNesting.fetch_add(1) == 0) {
    if (firstHolder_) vfb::setVfbFinalRunning(true);
}

FinalRenderScope::~FinalRenderScope() {
    if (g_finalNesting.fetch_sub(1) == 1 && firstHolder_) vfb::setVfbFinalRunning(false);
}

}  // namespace quorin::max::ipr
