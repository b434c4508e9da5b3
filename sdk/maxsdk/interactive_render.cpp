/*
 * Holds the process-wide bitmap manager in an atomic pointer: setBitmapManager installs it,
 * TheManager returns it, and nothing here deletes it.
 */
#include "sdk/maxsdk/interactive_render.h"

#include <atomic>

#include "sdk/maxsdk/host_setup.h"

RendProgressCallback::~RendProgressCallback() = default;
IInteractiveRender::~IInteractiveRender() = default;
BitmapManager::~BitmapManager() = default;

namespace {
std::atomic<BitmapManager*> g_bitmapManager{nullptr};
}  // namespace

BitmapManager* TheManager() { return g_bitmapManager.load(); }

namespace maxsdk_host {
void setBitmapManager(BitmapManager* manager) { g_bitmapManager.store(manager); }
}  // namespace maxsdk_host
