#pragma once

// The desktop shell's services: showing a folder in the user's file manager. The program runs
// only in a desktop session; tests and the test host take the requests instead of running them.

#include <functional>
#include <string>
#include <vector>

namespace quorin::ui {

struct ShellRequest {
    std::vector<std::string> argv;  // the program and its arguments, never through a shell
    bool desktopSession = false;    // DISPLAY or WAYLAND_DISPLAY is set
};

// Opens the folder in the file manager: "xdg-open" with the folder as its one argument. True
// when the program was started.
bool openFolder(const std::wstring& folder);

// Who takes the requests: by default a desktop session starts the program on its own and any
// other session does nothing. A handler (tests, the test host) answers whether it "started"
// it; an empty one puts the default back.
void setShellHandler(std::function<bool(const ShellRequest&)> handler);

}  // namespace quorin::ui
