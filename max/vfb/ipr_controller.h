#pragma once

// The frame-buffer window's controller of interactive renders (IPR) and its guard against
// starting one while a final render runs. The window's buttons, mouse and paint call these.

#include <cstdint>
#include <string>

namespace quorin::max::ipr {

// Starts an interactive render of the active view into the window; false with the reason in
// `error` when it is refused.
bool startIpr(std::wstring& error);
// Ends the interactive render (nothing when none runs); the reason goes into the status line.
void stopIpr(const wchar_t* reason);
// The Render button: a final render of the production renderer, unless one runs already
// (then false, with the reason in `error` when one is wanted).
bool renderFinalFromVfb(std::wstring* error);
bool iprRunning();
bool finalRunning();
uint32_t refusedDuringFinalCount();

struct IprRegion {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open; all 0: none
    bool operator==(const IprRegion&) const = default;
};
// The render region; a rectangle with x0 >= x1 or y0 >= y1 clears it.
void setIprRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
IprRegion iprRegion();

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

}  // namespace quorin::max::ipr
