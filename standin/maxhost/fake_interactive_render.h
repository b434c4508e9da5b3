#pragma once

// The stand-in host's interactive renderer (ActiveShade): it initiates a session on the main
// thread, calls the session's update step on an interactive-render thread of its own until the
// session says it is done or gives up, runs the session's main-thread jobs through the main
// loop (refusing them once it is ending the session, so no thread waits for ever), and
// terminates the session on the main thread. Timed edit files change the scene while it runs
// and fire exactly the notifications that watch what they change.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sdk/maxsdk/interactive_render.h"
#include "sdk/maxsdk/rendering_api.h"
#include "standin/maxhost/fake_host.h"
#include "standin/maxhost/fake_render_ui.h"

namespace quorin::maxhost {

// One line of an edit file: "at MS EDIT ...".
struct TimedEdit {
    double atMs = 0;  // after the start of the session
    std::vector<std::string> words;
    size_t line = 0;
};

// The edits of an edit file in time order (lines of equal time keep their order); an Error names
// the file and line of a malformed one.
std::vector<TimedEdit> parseEditScript(std::string_view text, const std::string& name);

// Applies one edit to the host's scene and fires the notifications the host sends for it:
//   move NODE x,y,z            the node's position (system units)          node transform
//   assign NODE MATERIAL       the node's material                          node material replaced
//   geometry NODE MESH         the node's object becomes the mesh           node geometry
//   delete NODE                the node leaves the scene                    node deleted, scene
//   params OBJECT name=value.. a material, map or light object's parameters material / map /
//                                                                           light nodes' parameters
//   renderer name=value..      the production renderer's parameters         renderer block
//   camera|viewport|output ..  as the scene statements                      view
//   time T                     the time slider (ticks)                      time change
//   add STATEMENT ..           any scene statement (a new node, ...)        scene: nodes added
// An Error for an unknown edit or a missing object.
void applyEdit(const std::vector<std::string>& words, FakeHost& host, FakeSessionContext& context);

// The host's interactive renderer for tests and the test host: it starts and ends sessions and
// ignores the setup the frame-buffer window hands it (owner, bitmap, nodes, view, region, lights).
class SessionOnlyInteractiveRender : public IInteractiveRender {
public:
    void SetOwnerWnd(HWND) override {}
    void SetIIRenderMgr(IIRenderMgr*) override {}
    void SetBitmap(Bitmap*) override {}
    void SetSceneINode(INode*) override {}
    void SetUseViewINode(bool) override {}
    void SetViewINode(INode*) override {}
    void SetViewExp(ViewExp*) override {}
    void SetRegion(const Box2&) override {}
    void SetDefaultLights(DefaultLight*, int) override {}
    void SetProgressCallback(IProgressCallback*) override {}
};

class FakeInteractiveRender {
public:
    FakeInteractiveRender(FakeHost& host, FakeSessionContext& context,
                          MaxSDK::RenderingAPI::IInteractiveRenderSession& session);
    // Stops the render when it still runs.
    ~FakeInteractiveRender();
    FakeInteractiveRender(const FakeInteractiveRender&) = delete;
    FakeInteractiveRender& operator=(const FakeInteractiveRender&) = delete;

    // Main thread: initiates the session and starts the interactive-render thread.
    bool start();
    // Main thread: the host ends the session: main-thread jobs are refused from now on, the
    // render thread is let go, and the session is terminated.
    void stop();
    // The render thread has ended (the session said done, or gave up).
    bool finished() const { return finished_; }
    bool gaveUp() const { return gaveUp_; }
    int updateCalls() const { return updateCalls_; }

private:
    bool runOnMainThread(MaxSDK::RenderingAPI::IRenderingProcess::IMainThreadJob& job);
    void renderThread();

    FakeHost& host_;
    FakeSessionContext& context_;
    MaxSDK::RenderingAPI::IInteractiveRenderSession& session_;
    std::thread thread_;
    std::atomic<bool> ending_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> gaveUp_{false};
    std::atomic<int> updateCalls_{0};
    bool started_ = false;
};

}  // namespace quorin::maxhost
