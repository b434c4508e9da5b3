#pragma once

// The host's unified rendering API: a renderer that creates offline and interactive render
// sessions, and the session context through which a session reaches the host while it runs.

#include <memory>
#include <vector>

#include "sdk/maxsdk/bitmap.h"
#include "sdk/maxsdk/class_desc.h"
#include "sdk/maxsdk/inode.h"
#include "sdk/maxsdk/notification_api.h"
#include "sdk/maxsdk/renderer.h"
#include "sdk/maxsdk/translation_helpers.h"
#include "sdk/maxsdk/view.h"

// A renderer's answer to which material and map classes it can render.
class IMtlRender_Compatibility_Renderer {
public:
    virtual ~IMtlRender_Compatibility_Renderer();
    virtual bool IsCompatibleWithMtlBase(ClassDesc& mtlBaseClassDesc) = 0;
};

// The host's interactive rendering of a renderer (ActiveShade and renders into a bitmap).
class IInteractiveRender;

// An exposure control: known to a renderer by its class.
class ToneOperator {
public:
    virtual ~ToneOperator();
    virtual void GetClassName(MSTR& name, bool localized = true) const = 0;
};

namespace MaxSDK::RenderingAPI {

// The render message window of the host.
class IRenderingLogger {
public:
    enum MessageType { MessageType_Info = 1, MessageType_Warning = 2, MessageType_Error = 3 };
    virtual ~IRenderingLogger();
    virtual void LogMessage(MessageType type, const MCHAR* message) = 0;
    // The same, shown only once however often the same message comes.
    virtual void LogMessageOnce(MessageType type, const MCHAR* message) = 0;
};

// An image a session hands to the host, read line by line.
class IFrameBufferReader {
public:
    virtual ~IFrameBufferReader();
    // `count` pixels of line y from column x; false when they are not in the image.
    virtual bool GetPixelLine(unsigned y, unsigned x, unsigned count, BMM_Color_fl* pixels) = 0;
    virtual IPoint2 GetResolution() const = 0;
    virtual Box2 GetRegion() const = 0;
};

// The host's frame buffer (the rendered-frame window and the output bitmap).
class IFrameBufferProcessor {
public:
    virtual ~IFrameBufferProcessor();
    virtual bool ProcessFrameBuffer(bool processRenderElements, TimeValue t, IFrameBufferReader& reader) = 0;
};

// What is being rendered.
class IRenderSettingsContainer {
public:
    enum RenderTargetType { RenderTargetType_MaterialEditor = 0, RenderTargetType_Production = 1 };
    virtual ~IRenderSettingsContainer();
    virtual RenderTargetType GetRenderTargetType() const = 0;
    // The exposure control of the render; null when none is set.
    virtual ToneOperator* GetToneOperator() const = 0;
    // The bitmap the render's frames end in; null when the render keeps none.
    virtual Bitmap* GetRenderTargetBitmap() const = 0;
    // Whether the frame buffer's render elements are to be processed with each frame.
    virtual bool GetRenderElementsEnabled() const = 0;
};

// The nodes a render sees.
class ISceneContainer {
public:
    // Told when the set of nodes the container lists may have changed.
    class IChangeNotifier {
    public:
        virtual ~IChangeNotifier();
        virtual void NotifySceneNodesChanged() = 0;
        virtual void NotifySceneBoundingBoxChanged() = 0;
    };
    virtual ~ISceneContainer();
    virtual void RegisterChangeNotifier(IChangeNotifier& notifier) const = 0;
    virtual void UnregisterChangeNotifier(IChangeNotifier& notifier) const = 0;
    // The renderable geometry nodes at t, in the scene's order.
    virtual std::vector<INode*> GetGeometricNodes(TimeValue t, Interval& validity) const = 0;
    virtual std::vector<INode*> GetLightNodes(TimeValue t, Interval& validity) const = 0;
};

// The view a render sees the scene through, and the output it renders.
class ICameraContainer {
public:
    enum class ProjectionType { Perspective, Orthographic };
    // Told when the view, the camera or the output changes.
    class IChangeNotifier {
    public:
        virtual ~IChangeNotifier();
        virtual void NotifyCameraChanged() = 0;
    };
    virtual ~ICameraContainer();
    virtual void RegisterChangeNotifier(IChangeNotifier& notifier) const = 0;
    virtual void UnregisterChangeNotifier(IChangeNotifier& notifier) const = 0;
    // Null when the view is a viewport without a camera.
    virtual INode* GetCameraNode() const = 0;
    virtual ProjectionType GetProjectionType(TimeValue t, Interval& validity) const = 0;
    // Camera to world: the camera looks along its local -z with y up.
    virtual Matrix3 GetCameraTransform(TimeValue t, Interval& validity) const = 0;
    // The horizontal field of view.
    virtual float GetPerspectiveFOVRadians(TimeValue t, Interval& validity) const = 0;
    virtual IPoint2 GetResolution() const = 0;
    virtual float GetPixelAspectRatio() const = 0;
    // The render region in pixels, edges inclusive.
    virtual Box2 GetRegion() const = 0;
    // The shift of the image plane (lens shift, region blow-up), in pixels.
    virtual Point2 GetImagePlaneOffset(TimeValue t, Interval& validity) const = 0;
    virtual View GetView(TimeValue t, Interval& validity) const = 0;
};

// The host's side of one render in progress.
class IRenderingProcess {
public:
    // Work an interactive session needs done on the host's main thread.
    class IMainThreadJob {
    public:
        virtual ~IMainThreadJob();
        virtual void ExecuteMainThreadJob() = 0;
    };
    // Runs the job on the main thread and waits for it; false when the host did not run it (it
    // is ending the session).
    virtual bool RunJobFromMainThread(IMainThreadJob& job) = 0;

    virtual ~IRenderingProcess();
    // What the render shows in the host's render progress window.
    virtual void SetSceneStats(int lights, int rayTracedShadowLights, int shadowMappedLights, int objects,
                               int faces) = 0;
    enum class ProgressType { Translation, Rendering };
    // The title and the done-of-total count of the progress window.
    virtual void SetRenderingProgressTitle(const MCHAR* title) = 0;
    virtual void SetRenderingProgress(size_t done, size_t total, ProgressType type) = 0;
    // The phases of the render, for the host's progress window and timing.
    virtual void TranslationStarted() = 0;
    virtual void TranslationFinished() = 0;
    virtual void RenderingStarted() = 0;
    virtual void RenderingFinished() = 0;
    // True once the user (or the host) asked the render to stop; any thread.
    virtual bool HasAbortBeenRequested() = 0;
};

// What a render session reaches the host through.
class IRenderSessionContext {
public:
    virtual ~IRenderSessionContext();
    virtual IRenderingLogger& GetLogger() = 0;
    virtual const IRenderSettingsContainer& GetRenderSettings() const = 0;
    virtual const ISceneContainer& GetScene() const = 0;
    virtual const ICameraContainer& GetCamera() const = 0;
    virtual IRenderingProcess& GetRenderingProcess() const = 0;
    // Tells the object behind `maker` (and what it refers to) that a render is about to read it.
    virtual void CallRenderBegin(ReferenceMaker& maker, TimeValue t) = 0;
    virtual TranslationHelpers::INodeInstancingPool::IManager& GetNodeInstancingManager() = 0;
    // Null when the host shows no frame buffer.
    virtual IFrameBufferProcessor* GetMainFrameBufferProcessor() = 0;
    virtual void UpdateBitmapDisplay() = 0;
    // The watcher of scene changes of an interactive session; null when the host offers none.
    virtual NotificationAPI::IImmediateNotificationClient* GetNotificationClient() = 0;
};

// A final render: the host translates the scene, then renders each frame.
class IOfflineRenderSession {
public:
    virtual ~IOfflineRenderSession();
    virtual bool TranslateScene(TimeValue t) = 0;
    virtual bool RenderOfflineFrame(TimeValue t) = 0;
};

// An interactive render (ActiveShade): the host initiates it on its main thread, calls
// UpdateSession again and again on its interactive-render thread until the session says it is
// done, and terminates it on the main thread.
class IInteractiveRenderSession {
public:
    virtual ~IInteractiveRenderSession();
    virtual bool InitiateSession(TimeValue t) = 0;
    // One slice of work; false when the session gave up. `done` asks the host to stop calling.
    virtual bool UpdateSession(TimeValue t, bool& done) = 0;
    virtual void TerminateSession() = 0;
    virtual bool IsInteractiveSessionUpToDate(TimeValue t) = 0;
};

class UnifiedRenderer : public Renderer {
public:
    // The descriptor of a unified renderer: public, a renderer, and creating through
    // CreateRenderer.
    class ClassDescriptor : public ClassDesc2, public IMtlRender_Compatibility_Renderer {
    public:
        int IsPublic() override { return TRUE; }
        Animatable* Create(BOOL loading) override;
        SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }

    protected:
        // A new renderer on the host's heap, or null.
        virtual Renderer* CreateRenderer(bool loading) = 0;
    };

    virtual ClassDescriptor& GetClassDescriptor() const = 0;
    Class_ID ClassID() override { return GetClassDescriptor().ClassID(); }
    void GetClassName(MSTR& name, bool localized = true) const override;

    // The sessions the host renders through; empty when the renderer makes none.
    virtual std::unique_ptr<IOfflineRenderSession> CreateOfflineSession(IRenderSessionContext& context);
    virtual std::unique_ptr<IInteractiveRenderSession> CreateInteractiveSession(IRenderSessionContext& context);
    virtual bool SupportsInteractiveRendering() const { return false; }
    // The host's interactive rendering of this renderer; null when the host offers none.
    virtual IInteractiveRender* GetIInteractiveRender();
};

}  // namespace MaxSDK::RenderingAPI
