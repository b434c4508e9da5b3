/*
 * Keeps one process-wide pointer to the colour pipeline manager, set through setColorPipelineMgr
 * and read through GetInstance, which returns null until one is set.
 */
#include "sdk/maxsdk/colour_pipeline.h"

#include <atomic>

#include "sdk/maxsdk/host_setup.h"

namespace MaxSDK::ColorManagement {

namespace {
std::atomic<IColorPipelineMgr*> g_manager{nullptr};
}  // namespace

IColorConversion::~IColorConversion() = default;
IColorConverter::~IColorConverter() = default;
IPixelConverter::~IPixelConverter() = default;
IColorPipeline::~IColorPipeline() = default;
IPipelineConfiguration::~IPipelineConfiguration() = default;
IColorPipelineMgr::~IColorPipelineMgr() = default;

IColorPipelineMgr* IColorPipelineMgr::GetInstance() { return g_manager.load(); }

}  // namespace MaxSDK::ColorManagement

namespace maxsdk_host {
// The atomic store allows readers on other threads. The manager is not owned: replacing it does
// not delete the previous one.
void setColorPipelineMgr(MaxSDK::ColorManagement::IColorPipelineMgr* manager) {
    MaxSDK::ColorManagement::g_manager.store(manager);
}
}  // namespace maxsdk_host
