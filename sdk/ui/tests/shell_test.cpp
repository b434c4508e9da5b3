// Showing a folder: one argument vector, whatever the folder's name; a program only in a
// desktop session.
#include <gtest/gtest.h>

#include <vector>

#include "common/testing/scoped_env.h"
#include "sdk/ui/shell.h"

namespace quorin::ui {
namespace {

// Checks that openFolder hands the shell handler an argument vector of the program and the folder,
// and reports a desktop session only when DISPLAY or WAYLAND_DISPLAY is set and not empty. The
// handler stands in for starting a program, and its result becomes openFolder's.
TEST(Shell, OpensAFolderWithXdgOpenAndTheFolderAsOneArgument) {
    struct Case {
        const char* display;
        const char* wayland;
        bool desktop;
    };
    const Case cases[] = {{":0", nullptr, true},
                          {nullptr, "wayland-0", true},
                          {"", "", false},
                          {nullptr, nullptr, false}};
    std::vector<ShellRequest> requests;
    setShellHandler([&](const ShellRequest& request) {
        requests.push_back(request);
        return request.desktopSession;
    });
    const std::wstring folder = L"/home/u/Bug Reports; rm -rf ~/\u00e9t\u00e9";
    for (const Case& c : cases) {
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(openFolder(folder), c.desktop);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().argv,
                  (std::vector<std::string>{"xdg-open", "/home/u/Bug Reports; rm -rf ~/\xC3\xA9t\xC3\xA9"}));
        EXPECT_EQ(requests.back().desktopSession, c.desktop);
    }
    // The handler is asked in the two cases without a desktop as well.
    EXPECT_EQ(requests.size(), std::size(cases));

    // Without a handler and without a desktop, nothing starts.
    setShellHandler(nullptr);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_FALSE(openFolder(L"/tmp"));
}

}  // namespace
}  // namespace quorin::ui
