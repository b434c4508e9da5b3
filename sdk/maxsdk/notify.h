#pragma once

// Host notifications: a plug-in registers a procedure for a code and the host calls it, on its
// main thread, each time that event happens, with the code and the event's own parameter.

#include "sdk/maxsdk/max_types.h"

struct NotifyInfo {
    int intcode = 0;
    void* callParam = nullptr;  // what the event hands over (a RendParams*, a menu manager); may be null
};

using NOTIFYPROC = void (*)(void* param, NotifyInfo* info);

// The codes the plug-in listens to.
inline constexpr int NOTIFY_SYSTEM_PRE_RESET = 5;
inline constexpr int NOTIFY_SYSTEM_PRE_NEW = 7;
inline constexpr int NOTIFY_FILE_PRE_OPEN = 9;
inline constexpr int NOTIFY_PRE_RENDER = 20;  // callParam: the render's RendParams
inline constexpr int NOTIFY_POST_RENDER = 21;
inline constexpr int NOTIFY_SYSTEM_SHUTDOWN = 73;
inline constexpr int NOTIFY_SYSTEM_STARTUP = 80;
inline constexpr int NOTIFY_POST_RENDERER_CHANGE = 142;
inline constexpr int NOTIFY_COLOR_MANAGEMENT_POST_CHANGE = 272;
inline constexpr int NOTIFY_CUI_MENUS_POPULATE = 288;  // callParam: the host's menu manager

// What a render notification hands over.
class RendParams {
public:
    BOOL inMtlEdit = FALSE;  // a material-editor (swatch) render
};

// Both answer 1 when the host took the request, 0 when there is no host. Registering the same
// procedure, parameter and code twice calls it twice.
int RegisterNotification(NOTIFYPROC proc, void* param, int code);
int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
