#pragma once

// The host's core interface and the services reached through it: the system log, the scene's
// file name and time, the renderers of the render settings, and the path configuration.

#include "sdk/maxsdk/bitmap.h"
#include "sdk/maxsdk/max_types.h"
#include "sdk/maxsdk/notify.h"

class ClassDesc;
class IActionManager;
class INode;
class TimeChangeCallback;
class ViewExp;
class Renderer;
class Texmap;

// Entry types of the system log.
inline constexpr DWORD SYSLOG_WARN = 2;
inline constexpr DWORD SYSLOG_INFO = 4;
// LogEntry's dialogue argument: write the entry without showing it.
inline constexpr BOOL NO_DIALOG = FALSE;

class LogSys {
public:
    virtual ~LogSys();
    // One entry, formatted printf-style from a wide format (wide texts as %ls).
    virtual void LogEntry(DWORD type, BOOL dialogue, const MCHAR* title, const MCHAR* format, ...) = 0;
};

// The classes the host knows, from every plug-in it loaded and its own.
class ClassDirectory {
public:
    virtual ~ClassDirectory();
    // The descriptor of the class; null when the host knows no such class.
    virtual ClassDesc* FindClass(SClass_ID superClassID, const Class_ID& classID) = 0;
};

// The host's loaded plug-in modules and their classes.
class DllDir {
public:
    virtual ~DllDir();
    virtual ClassDirectory& ClassDir() = 0;
};

// Which of the render settings' renderers is meant.
enum RenderSettingID { RS_Production = 0, RS_Draft, RS_IReshade, RS_MEdit };

class Interface {
public:
    virtual ~Interface();
    // Null when the host keeps no log.
    virtual LogSys* Log() = 0;
    // The open scene's file name; empty for a scene never saved.
    virtual const MSTR& GetCurFileName() = 0;
    virtual TimeValue GetTime() = 0;
    // The renderer of the given setting; with createIfMissing false, null when there is none.
    virtual Renderer* GetRenderer(RenderSettingID setting, bool createIfMissing = true) = 0;
    // An interface colour (COLOR_SELECTION, COLOR_FREEZE, ...), as GetUIColor answers it.
    virtual Point3 GetUIColor(int which) = 0;
    // The scene's node with that handle; null when there is none (any more).
    virtual INode* GetINodeByHandle(ULONG handle) = 0;
    // Callbacks told whenever the current time changes.
    virtual void RegisterTimeChangeCallback(TimeChangeCallback* callback) = 0;
    virtual void UnRegisterTimeChangeCallback(TimeChangeCallback* callback) = 0;
    virtual DllDir& GetDllDir() = 0;
    // The environment map of the Environment dialog, and whether it is switched on.
    virtual Texmap* GetEnvironmentMap() = 0;
    virtual BOOL GetUseEnvironmentMap() = 0;

    // The host's windows and keyboard.
    // The main window; null when the host shows none.
    virtual HWND GetMAXHWnd() = 0;
    // True when the host runs as a network render server (no user interface).
    virtual BOOL IsNetServer() = 0;
    // True when the host must not show dialogs; with checkServerMode a network server counts too.
    virtual BOOL GetQuietMode(BOOL checkServerMode = TRUE) = 0;
    // A modeless dialog window the host routes its keyboard messages to, and its end.
    virtual void RegisterDlgWnd(HWND window) = 0;
    virtual int UnRegisterDlgWnd(HWND window) = 0;
    // The host's keyboard shortcuts off (while a window of the plug-in has the keyboard) and on.
    virtual void DisableAccelerators() = 0;
    virtual void EnableAccelerators() = 0;

    // The render output: its size in pixels and the file it is saved to.
    virtual int GetRendWidth() = 0;
    virtual int GetRendHeight() = 0;
    virtual BitmapInfo& GetRendFileBI() = 0;

    // Notifications (notify.h's RegisterNotification and UnRegisterNotification come here).
    virtual int RegisterNotification(NOTIFYPROC proc, void* param, int code) = 0;
    virtual int UnRegisterNotification(NOTIFYPROC proc, void* param, int code) = 0;
    // The host's action tables; null when it has none.
    virtual IActionManager* GetActionManager() = 0;
    // The viewport the user works in, and the scene's root node.
    virtual ViewExp& GetActiveViewExp() = 0;
    virtual INode* GetRootNode() = 0;
};

// The host's core interface; null before the host is up.
Interface* GetCOREInterface();

class IPathConfigMgr {
public:
    virtual ~IPathConfigMgr();
    // The configured folder of that number; an empty text when it has none.
    virtual const MCHAR* GetDir(int which) const = 0;
    // The host's path configuration; null before the host is up.
    static IPathConfigMgr* GetPathConfigMgr();
};
