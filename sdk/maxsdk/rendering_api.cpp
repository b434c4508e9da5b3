/*
 * Gives the rendering interfaces their destructors and a unified renderer its default behaviour:
 * both session factories return null until a renderer overrides them, and its class name comes
 * from its descriptor. Interactive rendering goes through one process-wide provider, which
 * setInteractiveRenderProvider installs and GetIInteractiveRender calls with the renderer as
 * argument.
 */
#include "sdk/maxsdk/rendering_api.h"

#include <mutex>

#include "sdk/maxsdk/host_setup.h"

IMtlRender_Compatibility_Renderer::~IMtlRender_Compatibility_Renderer() = default;
ToneOperator::~ToneOperator() = default;

namespace {
std::mutex g_interactiveMutex;
maxsdk_host::InteractiveRenderProvider g_interactiveProvider;
}  // namespace

namespace maxsdk_host {
void setInteractiveRenderProvider(InteractiveRenderProvider provider) {
    std::lock_guard lock(g_interactiveMutex);
    // Replaces the earlier provider for all renderers; an empty one makes GetIInteractiveRender
    // return null again.
    g_interactiveProvider = std::move(provider);
}
}  // namespace maxsdk_host

namespace MaxSDK::RenderingAPI {

IRenderingLogger::~IRenderingLogger() = default;
IFrameBufferReader::~IFrameBufferReader() = default;
IFrameBufferProcessor::~IFrameBufferProcessor() = default;
IRenderSettingsContainer::~IRenderSettingsContainer() = default;
ISceneContainer::~ISceneContainer() = default;
ISceneContainer::IChangeNotifier::~IChangeNotifier() = default;
ICameraContainer::~ICameraContainer() = default;
ICameraContainer::IChangeNotifier::~IChangeNotifier() = default;
IRenderingProcess::~IRenderingProcess() = default;
IRenderingProcess::IMainThreadJob::~IMainThreadJob() = default;
IRenderSessionContext::~IRenderSessionContext() = default;
IOfflineRenderSession::~IOfflineRenderSession() = default;
IInteractiveRenderSession::~IInteractiveRenderSession() = default;

Animatable* UnifiedRenderer::ClassDescriptor::Create(BOOL loading) { return CreateRenderer(loading != FALSE); }

void UnifiedRenderer::GetClassName(MSTR& name, bool localized) const {
    ClassDescriptor& descriptor = GetClassDescriptor();
    const MCHAR* text = localized ? descriptor.ClassName() : descriptor.NonLocalizedClassName();
    // The descriptor may return null for a name, and a string must not be assigned from a null
    // pointer.
    name = text ? text : L"";
}

std::unique_ptr<IOfflineRenderSession> UnifiedRenderer::CreateOfflineSession(IRenderSessionContext&) { return nullptr; }

std::unique_ptr<IInteractiveRenderSession> UnifiedRenderer::CreateInteractiveSession(IRenderSessionContext&) {
    return nullptr;
}

IInteractiveRender* UnifiedRenderer::GetIInteractiveRender() {
    maxsdk_host::InteractiveRenderProvider provider;
    {
        std::lock_guard lock(g_interactiveMutex);
        // Copied under the lock and called after it is released: the mutex is not recursive, so a
        // provider that installed another one from inside the call would otherwise deadlock.
        provider = g_interactiveProvider;
    }
    return provider ? provider(*this) : nullptr;
}

}  // namespace MaxSDK::RenderingAPI
