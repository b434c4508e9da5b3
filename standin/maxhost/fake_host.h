#pragma once

// The stand-in host: the state of a 3ds Max session that a test or quorin_maxhost describes
// (scene file name, time, folders, the production renderer, the plug-in classes, the scene with
// its render output, the colour pipeline, the main window) behind the SDK's core interface,
// system log, path configuration, unit queries and colour-pipeline manager. It answers only
// with what it was given: where Max would invent something (a default renderer, a folder it
// has not been told of), it answers with nothing.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/maxsdk/class_desc.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/function_publishing.h"
#include "sdk/maxsdk/renderer.h"
#include "standin/maxhost/fake_colour_pipeline.h"
#include "standin/maxhost/fake_commands.h"
#include "standin/maxhost/fake_materials.h"
#include "standin/maxhost/fake_scene.h"
#include "standin/maxhost/fake_viewport.h"

namespace quorin::maxhost {

struct LogRecord {
    DWORD type = 0;
    BOOL dialogue = FALSE;
    std::wstring title;
    std::wstring text;
};

class FakeHost final : public Interface, public LogSys, public IPathConfigMgr, public DllDir, public ClassDirectory {
public:
    // Installs the host as the SDK's core interface and path configuration for its lifetime.
    FakeHost();
    ~FakeHost() override;
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // Interface
    LogSys* Log() override { return logAvailable_ ? this : nullptr; }
    const MSTR& GetCurFileName() override { return fileName_; }
    TimeValue GetTime() override { return time_; }
    Renderer* GetRenderer(RenderSettingID setting, bool createIfMissing = true) override;
    // The colours it was given; black for the others.
    Point3 GetUIColor(int which) override;
    INode* GetINodeByHandle(ULONG handle) override { return scene_.nodeByHandle(handle); }
    void RegisterTimeChangeCallback(TimeChangeCallback* callback) override;
    void UnRegisterTimeChangeCallback(TimeChangeCallback* callback) override;
    HWND GetMAXHWnd() override { return mainWindow_; }
    BOOL IsNetServer() override { return netServer_; }
    BOOL GetQuietMode(BOOL checkServerMode = TRUE) override { return quietMode_ || (checkServerMode && netServer_); }
    void RegisterDlgWnd(HWND window) override;
    int UnRegisterDlgWnd(HWND window) override;
    void DisableAccelerators() override;
    void EnableAccelerators() override;
    int GetRendWidth() override { return scene_.output.width; }
    int GetRendHeight() override { return scene_.output.height; }
    BitmapInfo& GetRendFileBI() override { return scene_.output.file; }
    DllDir& GetDllDir() override { return *this; }
    Texmap* GetEnvironmentMap() override { return scene_.environmentMap; }
    BOOL GetUseEnvironmentMap() override { return scene_.useEnvironmentMap; }
    int RegisterNotification(NOTIFYPROC proc, void* param, int code) override {
        return notifications_.registerProc(proc, param, code);
    }
    int UnRegisterNotification(NOTIFYPROC proc, void* param, int code) override {
        return notifications_.unregisterProc(proc, param, code);
    }
    IActionManager* GetActionManager() override { return actionsAvailable_ ? &actions_ : nullptr; }
    // The scene's view as the active viewport: a camera node's, or a perspective or orthographic
    // viewport's.
    ViewExp& GetActiveViewExp() override;
    // The stand-in scene keeps its nodes in a flat list: there is no root node.
    INode* GetRootNode() override { return nullptr; }

    // DllDir and ClassDirectory: the registered classes.
    ClassDirectory& ClassDir() override { return *this; }
    ClassDesc* FindClass(SClass_ID superClassID, const Class_ID& classID) override {
        return findClass(superClassID, classID);
    }

    // LogSys
    void LogEntry(DWORD type, BOOL dialogue, const MCHAR* title, const MCHAR* format, ...) override;

    // IPathConfigMgr
    const MCHAR* GetDir(int which) const override;

    // What the host is given.
    void registerClass(ClassDesc* desc);
    // One of the host's own classes (a light or material class of 3ds Max itself), known by its
    // name and identity only; registered once, kept for the host's life. An Error when another
    // class of the super class has that Class_ID.
    ClassDesc& hostClass(const std::wstring& name, SClass_ID superClass, const Class_ID& id);
    const std::vector<ClassDesc*>& classes() const { return classes_; }
    // The class whose name or internal name is `name`, of that super class; null when none.
    ClassDesc* findClass(const std::wstring& name, SClass_ID superClass) const;
    ClassDesc* findClass(SClass_ID superClass, const Class_ID& id) const;
    void setFileName(std::wstring name) { fileName_ = std::move(name); }
    void setTime(TimeValue t) { time_ = t; }
    // Moves the time slider: sets the time and tells every time-change callback.
    void changeTime(TimeValue t);
    const std::vector<TimeChangeCallback*>& timeChangeCallbacks() const { return timeCallbacks_; }
    void setDir(int which, std::wstring folder) { dirs_[which] = std::move(folder); }
    void setLogAvailable(bool available) { logAvailable_ = available; }
    void setUIColor(int which, Point3 colour) { uiColors_[which] = colour; }
    // The production renderer; the host ends the one it held before.
    void setProductionRenderer(Renderer* renderer);
    // Ends every plug-in object the host holds (before the module that made them unloads).
    void releaseObjects() {
        setProductionRenderer(nullptr);
        scene_.clear();
        actions_.clear();
    }
    // The host's main window: a visible top-level window of the user-interface layer (made on the
    // main thread); shown or hidden later. Destroyed with the host.
    void createMainWindow();
    void setNetServer(bool server) { netServer_ = server; }
    void setQuietMode(bool quiet) { quietMode_ = quiet; }

    FakeScene& scene() { return scene_; }
    const FakeScene& scene() const { return scene_; }
    FakeColourPipeline& colourPipeline() { return colourPipeline_; }

    const std::vector<LogRecord>& logRecords() const { return log_; }
    // What the plug-in did to the host's windows and keyboard, in order ("RegisterDlgWnd",
    // "UnRegisterDlgWnd", "DisableAccelerators", "EnableAccelerators"), and the scripts it ran.
    const std::vector<std::string>& windowEvents() const { return windowEvents_; }
    void clearWindowEvents() { windowEvents_.clear(); }
    bool acceleratorsEnabled() const { return acceleratorsEnabled_; }
    const std::vector<HWND>& dialogWindows() const { return dialogWindows_; }
    const std::vector<std::wstring>& scriptsRun() const { return maxScript_.scriptsRun(); }

    // The host's command machinery (notifications, actions, menus, MAXScript).
    FakeNotifications& notifications() { return notifications_; }
    FakeActionManager& actionManager() { return actions_; }
    void setActionManagerAvailable(bool available) { actionsAvailable_ = available; }
    FakeMenuManager& menuManager() { return menus_; }
    FakeMaxScript& maxScript() { return maxScript_; }
    FakeBitmapManager& bitmapManager() { return bitmaps_; }
    // "max quick render": a final render of the production renderer at the scene's time. Main
    // thread: tells the registered plug-ins a render starts, then runs the renderer's offline
    // session on a render thread while the main loop keeps pumping; true when the frame rendered.
    bool renderFinal();
    // What the last final render wrote to the render message window.
    const std::vector<std::wstring>& renderMessages() const { return renderMessages_; }

private:
    std::vector<ClassDesc*> classes_;
    std::vector<std::unique_ptr<ClassDesc>> hostClasses_;
    MSTR fileName_;
    std::atomic<TimeValue> time_{0};  // the interactive-render thread reads it
    std::map<int, std::wstring> dirs_;
    bool logAvailable_ = true;
    std::map<int, Point3> uiColors_;
    Renderer* productionRenderer_ = nullptr;
    std::vector<LogRecord> log_;
    FakeScene scene_;
    FakeColourPipeline colourPipeline_;
    HWND mainWindow_ = nullptr;
    bool netServer_ = false;
    bool quietMode_ = false;
    std::vector<std::string> windowEvents_;
    bool acceleratorsEnabled_ = true;
    std::vector<HWND> dialogWindows_;
    std::vector<std::wstring> scripts_;
    FakeNotifications notifications_;
    FakeActionManager actions_;
    bool actionsAvailable_ = true;
    FakeMenuManager menus_;
    FakeMaxScript maxScript_;
    FakeBitmapManager bitmaps_;
    std::vector<std::wstring> renderMessages_;
    std::unique_ptr<FakeViewport> activeView_;
    std::vector<TimeChangeCallback*> timeCallbacks_;
};

}  // namespace quorin::maxhost
