#pragma once

// A final render pauses ActiveShade: the host ends a viewport ActiveShade before it renders and
// the plug-in switches it on again after the render. Process-wide bookkeeping on the main thread:
// the render notifications, the times of the last requirement query, PRE_RENDER and ActiveShade
// termination, and whether the resume is armed.

#include <cstdint>

struct NotifyInfo;

namespace quorin::max {

// The host's viewport ActiveShade interface (a core function-publishing interface).
inline constexpr uint32_t kViewportActiveShadeIdA = 0x66c54932;
inline constexpr uint32_t kViewportActiveShadeIdB = 0x68956852;
inline constexpr short kFnIsActiveShadeRunning = 1;  // -> bool
inline constexpr short kFnToggleActiveShade = 2;

// Whether an ActiveShade runs in a viewport; false also when the host has no such interface.
bool viewportActiveShadeRunning();

// Registers the PRE_RENDER and POST_RENDER callback once per process (tried again by a later
// session when the host refused either).
void registerRenderNotifications();
// Unregisters it when registered (also the server manager's stop).
void unregisterRenderNotifications();
bool renderNotificationsRegistered();
// Host callback of both codes.
void onRenderNotification(void* param, NotifyInfo* info);

// An ActiveShade session ended: arms the resume when it ran in a viewport and the renderer was
// asked its requirements less than 500 ms ago (the host is preparing a final render).
void noteActiveShadeTermination(bool inViewport);
void disarmResume();
bool resumeArmed();
// Tick times (0: never) of the last termination and PRE_RENDER, for the trace lines.
uint64_t lastTerminationMs();
uint64_t lastPreRenderMs();
// Milliseconds since a recorded tick, -1 for never.
long long msAgo(uint64_t tickMs);

// The count of running ActiveShade sessions, never below 0.
void activeShadeStarted();
void activeShadeEnded();
// How many of the host's ActiveShade sessions run.
int activeShadeSessionCount();

}  // namespace quorin::max
