/*
 * Carries out the script statements that set up the screen, the main window and the modes without
 * user interface. Each function gets the split line, checks the number of words and their values,
 * and only then changes the host or the window system, so a rejected statement changes nothing.
 * Errors are thrown without a line number.
 */
#include "standin/maxhost/window_statements.h"

#include "common/error.h"
#include "sdk/ui/window.h"
#include "standin/maxhost/script_options.h"

namespace quorin::maxhost {

namespace {

bool parseSwitch(const std::string& word, const char* what) {
    if (word == "1" || word == "on" || word == "true") return true;
    if (word == "0" || word == "off" || word == "false") return false;
    throwError(std::string(what) + " '" + word + "' is not 1, 0, on or off");
}

// The count includes the statement's own name: "screen 2560 1440" has three words.
void expectCount(const ScriptWords& words, size_t count, const char* form) {
    if (words.size() != count) throwError(std::string("expected: ") + form);
}

}  // namespace

void screenStatement(const ScriptWords& words, FakeHost&) {
    expectCount(words, 3, "screen <width> <height>");
    const int width = parseScriptInt(words[1], "width"), height = parseScriptInt(words[2], "height");
    if (width < 1 || height < 1) throwError("a screen has at least 1 x 1 pixels");
    ui::setScreenSize({width, height});
}

void mainWindowStatement(const ScriptWords& words, FakeHost& host) {
    expectCount(words, 2, "main_window shown|hidden");
    if (words[1] != "shown" && words[1] != "hidden") throwError("expected: main_window shown|hidden");
    // The window must exist before its handle is asked for and shown or hidden.
    host.createMainWindow();
    ui::showWindow(host.GetMAXHWnd(), words[1] == "shown" ? ui::SW_SHOWNORMAL : ui::SW_HIDE);
}

void netServerStatement(const ScriptWords& words, FakeHost& host) {
    expectCount(words, 2, "net_server 1|0");
    host.setNetServer(parseSwitch(words[1], "net_server"));
}

void quietModeStatement(const ScriptWords& words, FakeHost& host) {
    expectCount(words, 2, "quiet_mode 1|0");
    host.setQuietMode(parseSwitch(words[1], "quiet_mode"));
}

}  // namespace quorin::maxhost
