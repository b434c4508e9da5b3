/*
 * Installs one object as the SDK's host services for as long as it lives, and joins the parts a
 * plug-in meets there: classes, windows, time, log and rendering. The constructor hands out
 * pointers to the object and its members, and the destructor withdraws them. A final render is
 * announced to the listeners first, then runs on its own thread while the calling thread keeps the
 * main loop going. The quick-render script command takes that same path through a callback set at
 * construction.
 */
#include "standin/maxhost/fake_host.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <thread>

#include "common/error.h"
#include "common/utf8.h"
#include "sdk/maxsdk/function_publishing.h"
#include "sdk/maxsdk/host_setup.h"
#include "sdk/maxsdk/notification_api.h"
#include "sdk/maxsdk/rendering_api.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"
#include "standin/maxhost/fake_render_ui.h"

namespace quorin::maxhost {

namespace {

// A class of the host itself: a name and an identity, no objects the plug-in could make.
class HostClassDesc final : public ClassDesc {
public:
    HostClassDesc(std::wstring name, SClass_ID superClass, Class_ID id)
        : name_(std::move(name)), superClass_(superClass), id_(id) {}
    int IsPublic() override { return TRUE; }
    Animatable* Create(BOOL) override { return nullptr; }
    // The pointer leads into name_, so it is good only as long as this descriptor lives.
    const MCHAR* ClassName() override { return name_.c_str(); }
    const MCHAR* NonLocalizedClassName() override { return name_.c_str(); }
    SClass_ID SuperClassID() override { return superClass_; }
    Class_ID ClassID() override { return id_; }
    const MCHAR* Category() override { return L""; }

private:
    std::wstring name_;
    SClass_ID superClass_;
    Class_ID id_;
};

// The main window of the stand-in host: it only has to exist and be seen.
ui::LResult mainWindowProc(ui::Hwnd window, unsigned message, ui::WParam w, ui::LParam l) {
    if (message == ui::WM_CLOSE) return 0;  // the host is ended by its program, not by its window
    return ui::defWindowProc(window, message, w, l);
}

}  // namespace

FakeHost::FakeHost() {
    maxsdk_host::setCoreInterface(this);
    maxsdk_host::setPathConfigMgr(this);
    maxsdk_host::setSceneUnits(&scene_);
    maxsdk_host::setColorPipelineMgr(&colourPipeline_);
    maxsdk_host::setBitmapManager(&bitmaps_);
    // This callback and the next capture the host's address, so the host must stay in place for as
    // long as they are set.
    maxsdk_host::setMaxScriptRunner([this](const MSTR& script) { return maxScript_.run(script); });
    maxScript_.setQuickRender([this] { return renderFinal(); });
}

FakeHost::~FakeHost() {
    // Comes first, while the services withdrawn below are still installed and can be reached by
    // code that the release runs.
    releaseObjects();
    if (mainWindow_) ui::destroyWindow(mainWindow_);
    maxsdk_host::setMaxScriptRunner({});
    maxsdk_host::setCoreInterface(nullptr);
    maxsdk_host::setPathConfigMgr(nullptr);
    maxsdk_host::setSceneUnits(nullptr);
    maxsdk_host::setColorPipelineMgr(nullptr);
    maxsdk_host::setBitmapManager(nullptr);
}

void FakeHost::RegisterTimeChangeCallback(TimeChangeCallback* callback) {
    // Null and repeated registrations are ignored, so a callback runs once per time change.
    if (callback && std::find(timeCallbacks_.begin(), timeCallbacks_.end(), callback) == timeCallbacks_.end())
        timeCallbacks_.push_back(callback);
}

void FakeHost::UnRegisterTimeChangeCallback(TimeChangeCallback* callback) { std::erase(timeCallbacks_, callback); }

void FakeHost::changeTime(TimeValue t) {
    // Stored first, so the host's time is already t when the callbacks run. A callback
    // unregistered by an earlier one is still called this round.
    time_ = t;
    const std::vector<TimeChangeCallback*> callbacks = timeCallbacks_;  // a callback may unregister
    for (TimeChangeCallback* callback : callbacks) callback->TimeChanged(t);
}

void FakeHost::createMainWindow() {
    if (mainWindow_) return;
    // The class may already be there from an earlier host in the same process, since destroying
    // the window does not unregister it.
    if (!ui::isClassRegistered(L"3DSMAX")) ui::registerClass({L"3DSMAX", 0, mainWindowProc, nullptr});
    const ui::Size screen = ui::screenSize();
    mainWindow_ = ui::createWindow(L"3DSMAX", L"3ds Max (stand-in host)", ui::WS_OVERLAPPEDWINDOW, 0, 0, screen.width,
                                   screen.height, nullptr, 0, nullptr);
    if (mainWindow_) ui::showWindow(mainWindow_, ui::SW_SHOWNORMAL);
}

void FakeHost::RegisterDlgWnd(HWND window) {
    windowEvents_.push_back("RegisterDlgWnd");
    dialogWindows_.push_back(window);
}

int FakeHost::UnRegisterDlgWnd(HWND window) {
    // Recorded even for an unknown window: the event list shows the calls made, not their success.
    windowEvents_.push_back("UnRegisterDlgWnd");
    const auto found = std::find(dialogWindows_.begin(), dialogWindows_.end(), window);
    if (found == dialogWindows_.end()) return FALSE;
    dialogWindows_.erase(found);
    return TRUE;
}

void FakeHost::DisableAccelerators() {
    windowEvents_.push_back("DisableAccelerators");
    // A plain flag, not a nesting count: one EnableAccelerators() undoes any number of these
    // calls.
    acceleratorsEnabled_ = false;
}

void FakeHost::EnableAccelerators() {
    windowEvents_.push_back("EnableAccelerators");
    acceleratorsEnabled_ = true;
}

bool FakeHost::renderFinal() {
    RendParams production;
    // Sent before the renderer is looked up, so a listener may still change it, and sent even when
    // no render follows.
    notifications_.broadcast(NOTIFY_PRE_RENDER, &production);
    // The cast gives null both for a missing renderer and for one of another type, so one test
    // covers the two.
    auto* renderer = dynamic_cast<MaxSDK::RenderingAPI::UnifiedRenderer*>(productionRenderer_);
    if (!renderer) return false;
    FakeSessionContext context(scene_);
    std::atomic<bool> done{false};
    bool rendered = false;
    // Works on this function's locals by reference, so the thread must be joined before the
    // function returns. Without a session, or when the translation fails, no frame is rendered and
    // the result stays false.
    std::thread render([&] {
        if (auto session = renderer->CreateOfflineSession(context))
            rendered = session->TranslateScene(time_) && session->RenderOfflineFrame(time_);
        done = true;
    });
    // As long as the render takes: the host's main loop goes on meanwhile.
    while (!ui::pumpUntil([&] { return done.load(); }, std::chrono::seconds(1))) {}
    // Also makes the thread's writes visible here: rendered is a plain bool, and the logger's
    // messages are read only after this point.
    render.join();
    // Only the messages of the latest render that got this far are kept.
    renderMessages_.clear();
    for (const auto& message : context.logger.messages) renderMessages_.push_back(message.text);
    return rendered;
}

ViewExp& FakeHost::GetActiveViewExp() {
    // Each call builds a new viewport from the scene's current view and destroys the one before,
    // so a reference from an earlier call must not be kept.
    FakeViewport::Setup setup;
    setup.width = scene_.output.width;
    setup.height = scene_.output.height;
    setup.perspective = !scene_.view.orthographic;
    setup.camera = scene_.nodeByHandle(scene_.view.cameraNode);
    activeView_ = std::make_unique<FakeViewport>(setup);
    return *activeView_;
}

Renderer* FakeHost::GetRenderer(RenderSettingID setting, bool) {
    return setting == RS_Production ? productionRenderer_ : nullptr;
}

Point3 FakeHost::GetUIColor(int which) {
    const auto found = uiColors_.find(which);
    return found == uiColors_.end() ? Point3() : found->second;
}

void FakeHost::LogEntry(DWORD type, BOOL dialogue, const MCHAR* title, const MCHAR* format, ...) {
    // vswprintf reports a text that does not fit only as a failure: grow until it fits.
    std::wstring text;
    // Tries 1024, 4096, 16384 and so on up to 1048576 characters. A text that still fails at the
    // last size is logged as empty.
    for (size_t size = 1024; size <= (1u << 20); size *= 4) {
        text.assign(size, L'\0');
        // vswprintf uses up the argument list, so every try starts a new one.
        va_list args;
        va_start(args, format);
        const int length = std::vswprintf(text.data(), text.size(), format, args);
        va_end(args);
        if (length >= 0) {
            text.resize(size_t(length));
            break;
        }
        text.clear();
    }
    log_.push_back({type, dialogue, title ? title : L"", std::move(text)});
}

const MCHAR* FakeHost::GetDir(int which) const {
    const auto found = dirs_.find(which);
    // The pointer leads into the stored string and lasts only until that entry changes.
    return found == dirs_.end() ? L"" : found->second.c_str();
}

void FakeHost::registerClass(ClassDesc* desc) {
    // The descriptor is not owned here and must outlive its use. Searches go in registration
    // order, so the first of two equal classes is found.
    if (desc) classes_.push_back(desc);
}

ClassDesc& FakeHost::hostClass(const std::wstring& name, SClass_ID superClass, const Class_ID& id) {
    // Asking again with the same ids and name gives the same descriptor; another name for known
    // ids is an error, so one identity never stands for two names.
    if (ClassDesc* known = findClass(superClass, id)) {
        if (name != known->ClassName())
            throwError("the class id " + std::to_string(id.PartA()) + "," + std::to_string(id.PartB()) +
                       " is already the class '" + toUtf8(known->ClassName()) + "'");
        return *known;
    }
    // Held by pointer so that its address stays the same when the vector grows; classes_ keeps
    // that address.
    hostClasses_.push_back(std::make_unique<HostClassDesc>(name, superClass, id));
    registerClass(hostClasses_.back().get());
    return *hostClasses_.back();
}

ClassDesc* FakeHost::findClass(SClass_ID superClass, const Class_ID& id) const {
    for (ClassDesc* desc : classes_)
        if (desc->SuperClassID() == superClass && desc->ClassID() == id) return desc;
    return nullptr;
}

ClassDesc* FakeHost::findClass(const std::wstring& name, SClass_ID superClass) const {
    for (ClassDesc* desc : classes_) {
        if (desc->SuperClassID() != superClass) continue;
        // May be null, and comparing a std::wstring with a null pointer is undefined, hence the
        // test before the second comparison.
        const MCHAR* internal = desc->InternalName();
        if (name == desc->ClassName() || (internal && name == internal)) return desc;
    }
    return nullptr;
}

void FakeHost::setProductionRenderer(Renderer* renderer) {
    // Without this test, setting the current renderer again would delete it and keep a dangling
    // pointer. The host owns the renderer it is given and deletes it when another, or null, takes
    // its place.
    if (productionRenderer_ == renderer) return;
    if (productionRenderer_) productionRenderer_->DeleteThis();
    productionRenderer_ = renderer;
}

}  // namespace quorin::maxhost
