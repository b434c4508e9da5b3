#pragma once

// A top-level window for the layer's tests whose procedure records every message it gets.

#include <mutex>
#include <string>
#include <vector>

#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"

namespace quorin::ui::uitest {

struct Received {
    unsigned message;
    WParam w;
    LParam l;
    bool operator==(const Received&) const = default;
};

// Messages of the recording windows, in the order they arrived (main thread only).
inline std::vector<Received>& received() {
    static std::vector<Received> log;
    return log;
}

inline LResult recordingProc(Hwnd window, unsigned message, WParam w, LParam l) {
    received().push_back({message, w, l});
    return defWindowProc(window, message, w, l);
}

inline Hwnd makeRecordingWindow(int width = 200, int height = 100) {
    static const bool registered = registerClass({L"QuorinUiTest", CS_HREDRAW | CS_VREDRAW, recordingProc, nullptr});
    (void)registered;
    Hwnd window = createWindow(L"QuorinUiTest", L"test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, width,
                               height, nullptr, 0, nullptr);
    pump();
    received().clear();
    return window;
}

// The messages of one kind that arrived.
inline std::vector<Received> receivedOf(unsigned message) {
    std::vector<Received> result;
    for (const Received& r : received())
        if (r.message == message) result.push_back(r);
    return result;
}

}  // namespace quorin::ui::uitest
