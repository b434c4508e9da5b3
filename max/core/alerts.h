#pragma once

// Warnings for the user: each key alerts once per host session, whatever its text, from any
// thread. Every alert is recorded in the alert log (what QuorinInfo.alerts answers) and the
// trace log; a message box ("Quorin Render", warning icon, owned by the host's main window)
// shows only on the main thread, only while the main window is visible, and never when the
// host has no user interface or the test switch suppresses boxes.

#include <string>

namespace quorin::max {

// Raises an alert now. The key is checked and recorded on the calling thread; from any thread
// but the main one the box is handed to the main thread through the alert poster, so a render
// thread never waits on a box (nor holds a lock while one is open). A null key does nothing.
void postAlert(const wchar_t* key, const std::wstring& text);

// Hands the alert to the main thread, where the poster raises it with postAlert (so it is
// recorded as raised on the main thread). Any thread; a null key does nothing. Without a
// poster window (before the user interface is up, or after it is down) it stays queued.
void queueAlert(const wchar_t* key, const std::wstring& text);

// Appends "<key>: <text with each line feed as ' | '> [main thread]" (or " [OTHER THREAD]")
// to the alert log. Any thread.
void recordAlert(const std::wstring& key, const std::wstring& text);

// A copy of the alert log: one line per recorded alert, since the plug-in was loaded.
std::wstring alertLog();

// The hidden poster window that delivers queued alerts and boxes on the main thread; made and
// ended with the plug-in's user interface, on the main thread.
void createAlertPoster();
void destroyAlertPoster();

}  // namespace quorin::max
