#pragma once

// The frame-buffer window's controller of interactive renders (IPR): one at a time, started
// through the host's interactive rendering of the production renderer into a bitmap of its own,
// stopped by the window, scripts, host events or the session ending; and the guard that keeps it
// apart from final renders. Main thread unless said otherwise.

#include <atomic>
#include <cstdint>
#include <string>

namespace quorin::max::vfb {

// What the controller needs of the interactive session the host creates for its IPR.
class IprSession {
public:
    virtual ~IprSession();
    // Asks the session to render its view again; `what` names the change ("region").
    virtual void requestViewUpdate(const char* what) = 0;
};

// Starts an interactive render of the active view into the window; false with the reason in
// `error` when it is refused. While it runs, a second start only brings the window forward.
bool startIpr(std::wstring& error);
// Ends the interactive render (nothing when none runs, or a stop is under way); the reason (an
// empty text for null) goes into the status line.
void stopIpr(const wchar_t* reason);
// The Render button: a final render of the production renderer, unless one runs already
// (then false, counted, with the reason in `error` when one is wanted).
bool renderFinalFromVfb(std::wstring* error);
bool iprRunning();
// Any thread.
bool finalRunning();
uint32_t refusedDuringFinalCount();

// The session's side, called while the host begins the session: a session made while this is
// true is the IPR's, and attaches itself.
bool iprSessionStarting();
void attachIprSession(IprSession* session);
// The session is being ended (on whatever thread the host ends it from). When the host ended
// the IPR's session by itself, the stop is left to the main loop.
void onIprSessionEnded(IprSession* session);
// Another interactive session (the host's ActiveShade) started: one IPR at a time.
void onActiveShadeStarted();

struct IprRegion {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open; all 0: none
    bool operator==(const IprRegion&) const = default;
};
// The render region; a rectangle with x0 >= x1 or y0 >= y1 clears it. A running IPR is asked to
// render again. Any thread may read it.
void setIprRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
IprRegion iprRegion();

// The host events that end an IPR, registered once when the user interface comes up, and the
// end of everything at unload.
void registerIprNotifications();
void shutdownIpr();

// Held by a final render for its whole length, on its own thread; while one is held the window
// greys out Start IPR and Render and refuses them.
class FinalRenderScope {
public:
    FinalRenderScope();
    ~FinalRenderScope();
    FinalRenderScope(const FinalRenderScope&) = delete;
    FinalRenderScope& operator=(const FinalRenderScope&) = delete;

private:
    bool firstHolder_;
};

}  // namespace quorin::max::vfb
