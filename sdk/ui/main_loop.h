#pragma once

// The process's main-thread loop: the one thread that owns every window and runs their
// procedures, the host's main jobs and the timers. Other threads reach it only through this
// interface: post (asynchronous, first in first out, never dropped while the target window
// exists), send (synchronous, optionally with a time limit) and defer-to-main (any callable,
// in order with the posted messages). The host runs the loop by pumping it; tests pump it by
// hand.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "sdk/ui/ui_types.h"

namespace quorin::ui {

// The main thread is the process's first thread (the one that ran the layer's static
// initialisation) until a host binds another one; it should bind before any window exists.
void bindMainThread();
bool isMainThread();

// Queues the message for the window's procedure; any thread. False when there is no such window
// (a message whose window goes away before it is handled is dropped then).
bool postMessage(Hwnd window, unsigned message, WParam w, LParam l);

// Runs the window's procedure with the message and returns its answer. On the main thread it
// calls the procedure at once; from another thread it waits until the main loop has handled
// it (the main thread must be pumping). 0 when the window does not exist or goes away first.
LResult sendMessage(Hwnd window, unsigned message, WParam w, LParam l);
// The same with a time limit: no value when the window does not exist, goes away, or the
// limit passes first (the message may still be handled later; nobody waits for it then).
std::optional<LResult> sendMessageTimeout(Hwnd window, unsigned message, WParam w, LParam l,
                                          std::chrono::milliseconds limit);

// Runs the task on the main thread, after the messages posted before it; any thread. Never
// dropped: a task queued while nobody pumps runs at the next pump.
void deferToMain(std::function<void()> task);

// Main thread only (elsewhere it does nothing and returns 0): handles everything that is ready
// (sent messages, then posted messages and tasks in their order, due timers, then the paints of
// invalidated visible windows) until nothing is left, and returns how many it handled.
size_t pump();
// Pumps, waiting for work in between, until done() is true (checked after every round) or the
// limit passes; returns done()'s last answer.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Timers, handled by the main loop. With a window the timer belongs to it and its id is the
// given one (setting it again restarts it); with no window the layer picks the id. Each time
// the delay has passed the procedure is called (or, without one, WM_TIMER reaches the window),
// until the timer is killed. setTimer answers the id, or 0 when the window does not exist.
using TimerProc = void (*)(Hwnd window, unsigned message, uintptr_t id, uint32_t tickMs);
uintptr_t setTimer(Hwnd window, uintptr_t id, unsigned delayMs, TimerProc procedure);
bool killTimer(Hwnd window, uintptr_t id);

}  // namespace quorin::ui
