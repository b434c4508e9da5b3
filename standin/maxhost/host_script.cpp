/*
 * Runs host scripts a line at a time: a line is split into words, echoed, and given to the command
 * its first word names or, failing that, to the scene statements. Commands drive the plug-in
 * through published interfaces, simulated input and host notifications, and print the outcome. The
 * main loop is pumped after a command, so messages it posted are handled before the next one. Bad
 * input throws, which ends the run with the source and line in the message. Open rollouts outlast
 * their line, held by openRollouts until they are closed or the run ends.
 */
#include "standin/maxhost/host_script.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common/error.h"
#include "common/format.h"
#include "common/utf8.h"
#include "sdk/maxsdk/custom_controls.h"
#include "sdk/maxsdk/function_publishing.h"
#include "sdk/maxsdk/host_setup.h"
#include "sdk/maxsdk/mtl.h"
#include "sdk/maxsdk/object.h"
#include "sdk/maxsdk/renderer.h"
#include "sdk/ui/dialogs.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/shell.h"
#include "sdk/ui/window.h"
#include "standin/maxhost/fake_panels.h"
#include "standin/maxhost/rollout_window.h"
#include "standin/maxhost/scene_script.h"

namespace quorin::maxhost {

namespace {

using Words = std::vector<std::string>;
using namespace std::chrono_literals;

// How long a command waits for the main loop before it gives up.
constexpr auto kCommandLimit = 60s;

// Flushes after the line, so that what a script has printed is not lost in stdout's buffer if a
// later command brings the process down.
void print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Takes the word only if the whole of it is a number that fits the type. "12px" fails because
// parsing stops before the end; an empty word, a leading space or plus sign, and "-1" for an
// unsigned type fail at the start.
template <typename Number>
Number number(const std::string& word, const char* what) {
    Number value{};
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    if (result.ec != std::errc() || result.ptr != word.data() + word.size())
        throwError(std::string(what) + " '" + word + "' is not a number");
    return value;
}

// Just these four spellings count; "yes" or "TRUE" is an error and not false.
bool boolean(const std::string& word, const char* what) {
    if (word == "1" || word == "true") return true;
    if (word == "0" || word == "false") return false;
    throwError(std::string(what) + " '" + word + "' is not 1, 0, true or false");
}

// "a,b,c" as numbers.
template <typename Number>
std::vector<Number> numberList(const std::string& text, size_t count, const char* what) {
    std::vector<Number> values;
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t comma = text.find(',', start);
        // A comma must follow each part but the last, so this one test refuses short and long
        // lists alike. With count 3, "1,2" fails at the second part for want of a comma, and
        // "1,2,3,4" at the third for having one.
        if ((i + 1 < count) == (comma == std::string::npos))
            throwError(std::string(what) + " takes " + std::to_string(count) + " numbers separated by commas");
        // For the last part comma is npos, and npos - start is still longer than the text, so
        // substr takes all that is left.
        values.push_back(number<Number>(text.substr(start, comma - start), what));
        start = comma + 1;
    }
    return values;
}

// The quotes make empty text and outer spaces visible in the output; quotes within the text are
// printed as they are.
std::string quoted(const std::wstring& text) { return "\"" + toUtf8(text) + "\""; }

// Turns a missing interface into a script error, so callers can use the reference without a check
// of their own.
FPInterface& coreInterface(const std::string& name) {
    FPInterface* found = maxsdk_host::findCoreInterface(toWide(name));
    if (!found) throwError("no published interface '" + name + "'");
    return *found;
}

// Reads the word as the type the function declares for that parameter; the name serves the error
// messages. A type without a case here, such as a point or a window handle, stops the script
// before the call is made.
FPValue valueOf(const std::string& word, ParamType2 type, const std::string& name) {
    const char* what = name.c_str();
    switch (type) {
    case TYPE_INT: return FPValue::Int(number<int>(word, what));
    case TYPE_FLOAT: return FPValue::Float(word == "nan" ? NAN : number<float>(word, what));
    case TYPE_DOUBLE: return FPValue::Double(number<double>(word, what));
    case TYPE_BOOL: return FPValue::Bool(boolean(word, what));
    case TYPE_TSTR_BV: return FPValue::String(toWide(word));
    default: throwError("parameter " + name + " cannot be given in a script");
    }
}

// Makes the part of a result line after the equals sign. %g keeps six significant digits, so
// 1234567.0 prints as 1.23457e+06. A window handle is told only as present or absent, since its
// value can differ from run to run.
std::string describe(const FPValue& value) {
    switch (value.type) {
    case TYPE_VOID: return "ok";
    case TYPE_INT: return std::to_string(value.i);
    case TYPE_FLOAT: return format("%g", double(value.f));
    case TYPE_DOUBLE: return format("%g", value.d);
    case TYPE_BOOL: return value.b ? "true" : "false";
    case TYPE_TSTR_BV: return quoted(value.s);
    case TYPE_POINT3_BV: return format("(%g, %g, %g)", double(value.p.x), double(value.p.y), double(value.p.z));
    case TYPE_HWND: return value.hwnd ? "a window" : "none";
    case TYPE_INTPTR: return std::to_string(value.ptr);
    default: return "?";
    }
}

// Invokes a published function with typed values: the line it prints ("label = value"); the
// refusal of a short call is its answer.
std::string invokeLine(FPInterface& target, const std::string& label, FunctionID id, FPParams& params) {
    FPValue result;
    try {
        // A status other than FPS_OK ends the script, while an out_of_range that comes out of
        // Invoke becomes an ordinary line and the script goes on.
        if (target.Invoke(id, 0, result, &params) != FPS_OK) throwError(label + ": the interface refused the call");
    } catch (const std::out_of_range& e) {
        return label + ": refused: " + e.what();
    }
    return label + " = " + describe(result);
}

// A call with its names looked up and its arguments converted, so that it can be invoked many
// times, as wait until does while it polls. The target is borrowed from the host's interfaces.
struct PublishedCall {
    FPInterface* target = nullptr;
    FunctionID id = 0;
    FPParams params;
};

// Interface.function and its arguments (the words from `first` on).
PublishedCall publishedCall(const Words& w, size_t first) {
    // The caller must have made sure that there is a word at first.
    const std::string& name = w[first];
    if (name.find('.') == std::string::npos) throwError("expected <interface>.<function>, not '" + name + "'");
    const std::string interfaceName = name.substr(0, name.find('.'));
    const std::string functionName = name.substr(name.find('.') + 1);
    PublishedCall call;
    call.target = &coreInterface(interfaceName);
    const FPFunctionDef* function = call.target->GetDesc()->GetFunction(toWide(functionName));
    if (!function) throwError("the interface " + interfaceName + " has no function '" + functionName + "'");
    // Too many arguments are refused here, which also keeps the index into function->params below
    // in range; too few go through for the function itself to judge. For "call A.b 1 2", with
    // first at 1, the count is 4 - 1 - 1 = 2.
    if (w.size() - first - 1 > function->params.size())
        throwError(name + " takes " + std::to_string(function->params.size()) + " arguments");
    call.id = function->id;
    for (size_t i = first + 1; i < w.size(); ++i)
        call.params.params.push_back(
            valueOf(w[i], function->params[i - first - 1].type, toUtf8(function->params[i - first - 1].name)));
    return call;
}

// call Interface.function [arguments]
void callCommand(const Words& w, FakeHost&) {
    if (w.size() < 2 || w[1].find('.') == std::string::npos)
        throwError("expected: call <interface>.<function> [arguments]");
    PublishedCall call = publishedCall(w, 1);
    print(invokeLine(*call.target, w[1], call.id, call.params));
}

// Runs the work on a thread of its own while the main loop keeps pumping, as a render thread
// runs beside the host's main thread.
void onWorkerThread(const std::function<void()>& work) {
    // Ends the pumping below. It is atomic because the worker writes it while the main loop reads
    // it.
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // An exception that left the thread's function would end the process, so it is kept
            // and thrown again on the calling thread.
            failure = std::current_exception();
        }
        // Set whether the work succeeded or threw, so a failure ends the wait at once instead of
        // running into the time limit.
        done = true;
    });
    // The main loop has to keep running here: work that sends a message to one of this thread's
    // windows waits for the answer, and a plain join would leave the two threads waiting for each
    // other.
    const bool finished = ui::pumpUntil([&] { return done.load(); }, kCommandLimit);
    // Joined after a timeout too, because the thread uses locals of this function and its caller,
    // and destroying a joinable std::thread ends the process. The join also makes the worker's
    // write to failure visible here.
    worker.join();
    // Handles messages the worker posted at the very end, after the pumping above had stopped.
    ui::pump();
    // When the work both failed and overran the limit, its own exception is the one reported.
    if (failure) std::rethrow_exception(failure);
    if (!finished) throwError("the worker thread did not finish in time");
}

// The settings of one frame command, with the values that stand when the line leaves them out. A
// setting given twice keeps the later value, except nan, which adds a pixel each time.
struct FrameRequest {
    int width = 0, height = 0, count = 1;
    std::vector<float> rgb{0.18f, 0.18f, 0.18f};
    bool ramp = false;
    std::vector<std::pair<int, int>> nanPixels;
    int samples = 1, target = 1, stopReason = 0;
    float noise = -1.0f, threshold = 0.0f;
    bool converged = false, ipr = false;
    double elapsedMs = 0.0;
    std::vector<int> region;  // x0, y0, x1, y1 when given
};

std::vector<float> framePixels(const FrameRequest& r) {
    std::vector<float> pixels(size_t(r.width) * r.height * 4);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            // Rows follow one another from y = 0, four floats a pixel: in a frame 10 wide, pixel
            // (3, 2) starts at float (2 * 10 + 3) * 4 = 92.
            float* p = &pixels[(size_t(y) * r.width + x) * 4];
            if (r.ramp) {
                // Taken at pixel centres, so a frame 4 wide has reds of 0.125, 0.375, 0.625 and
                // 0.875, and a pixel's place can be told from its red and green.
                p[0] = (x + 0.5f) / r.width;
                p[1] = (y + 0.5f) / r.height;
                p[2] = 0.25f;
            } else {
                // rgb holds three numbers, from its default or from numberList, so the copy stays
                // clear of the alpha.
                std::copy(r.rgb.begin(), r.rgb.end(), p);
            }
            p[3] = 1.0f;
        }
    // Comes after the fill, which would overwrite it. Pixels outside the frame are passed over,
    // and a NaN pixel keeps its alpha of 1.
    for (const auto& [x, y] : r.nanPixels)
        if (x >= 0 && y >= 0 && x < r.width && y < r.height)
            std::fill_n(&pixels[(size_t(y) * r.width + x) * 4], 3, NAN);
    return pixels;
}

// frame <width> <height> [ramp] [rgb=r,g,b] [count=n] [samples=n] [target=n] [noise=x]
//       [threshold=x] [stop=n] [converged=0|1] [elapsed=ms] [ipr=0|1] [region=x0,y0,x1,y1] [nan=x,y]
void frameCommand(const Words& w, FakeHost&) {
    if (w.size() < 3) throwError("expected: frame <width> <height> [ramp] [name=value ...]");
    FrameRequest r;
    r.width = number<int>(w[1], "width");
    r.height = number<int>(w[2], "height");
    // The product is taken in 64 bits, since 65536 x 65536 would overflow an int. The limit is
    // 2^26 pixels, such as 8192 x 8192, which at 16 bytes a pixel is 1 GiB. A width or height of
    // zero is let through.
    if (r.width < 0 || r.height < 0 || int64_t(r.width) * r.height > (1 << 26)) throwError("frame size out of range");
    for (size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "ramp") {
            r.ramp = true;
            continue;
        }
        const size_t equals = w[i].find('=');
        if (equals == std::string::npos) throwError("expected name=value, not '" + w[i] + "'");
        const std::string name = w[i].substr(0, equals), value = w[i].substr(equals + 1);
        if (name == "rgb") r.rgb = numberList<float>(value, 3, "rgb");
        else if (name == "count") r.count = number<int>(value, "count");
        else if (name == "samples") r.samples = number<int>(value, "samples");
        else if (name == "target") r.target = number<int>(value, "target");
        else if (name == "noise") r.noise = number<float>(value, "noise");
        else if (name == "threshold") r.threshold = number<float>(value, "threshold");
        else if (name == "stop") r.stopReason = number<int>(value, "stop");
        else if (name == "converged") r.converged = boolean(value, "converged");
        else if (name == "elapsed") r.elapsedMs = number<double>(value, "elapsed");
        else if (name == "ipr") r.ipr = boolean(value, "ipr");
        else if (name == "region") r.region = numberList<int>(value, 4, "region");
        else if (name == "nan") {
            const std::vector<int> at = numberList<int>(value, 2, "nan");
            r.nanPixels.emplace_back(at[0], at[1]);
        } else throwError("frame has no setting '" + name + "'");
    }
    // Looked up before the pixels are made and the thread is started, so a missing feed ends the
    // command early.
    FPInterface& feed = coreInterface("QuorinVFBTestFeed");
    const std::vector<float> pixels = framePixels(r);
    // The worker uses the pixels, the request and the feed by reference; they outlive it because
    // onWorkerThread joins before it returns.
    onWorkerThread([&] {
        // Hands the same pixels over count times, with one more sample each time and converged
        // held back for the last. With count=3 samples=5 converged=1 the calls carry 5, 6 and 7
        // samples, and the third alone is converged.
        for (int i = 0; i < r.count; ++i) {
            FPParams p;
            const bool region = r.region.size() == 4;
            // The values go by position, so their order is part of the call. The pixels travel as
            // a bare address, which holds until this command returns.
            p.params = {FPValue::IntPtr(intptr_t(pixels.data())),
                        FPValue::Int(r.width),
                        FPValue::Int(r.height),
                        FPValue::Int(r.samples + i),
                        FPValue::Int(r.target),
                        FPValue::Float(r.noise),
                        FPValue::Float(r.threshold),
                        FPValue::Int(r.stopReason),
                        FPValue::Bool(r.converged && i + 1 == r.count),
                        FPValue::Double(r.elapsedMs),
                        FPValue::Bool(r.ipr),
                        FPValue::Bool(region),
                        FPValue::Int(region ? r.region[0] : 0),
                        FPValue::Int(region ? r.region[1] : 0),
                        FPValue::Int(region ? r.region[2] : 0),
                        FPValue::Int(region ? r.region[3] : 0)};
            FPValue none;
            feed.Invoke(0, 0, none, &p);
        }
    });
    print(format("frame %dx%d: %d handed over from a worker thread", r.width, r.height, r.count));
}

// state <code> [message]
void stateCommand(const Words& w, FakeHost&) {
    // The state is sent from the main thread, unlike frame and final, which go through a worker.
    if (w.size() != 2 && w.size() != 3) throwError("expected: state <code> [message]");
    FPParams p;
    p.params = {FPValue::Int(number<int>(w[1], "state")), FPValue::String(toWide(w.size() == 3 ? w[2] : ""))};
    FPValue none;
    coreInterface("QuorinVFBTestFeed").Invoke(1, 0, none, &p);
}

// final hold|release: a final render begins or ends, on a worker thread.
void finalCommand(const Words& w, FakeHost&) {
    if (w.size() != 2 || (w[1] != "hold" && w[1] != "release")) throwError("expected: final hold|release");
    FPInterface& feed = coreInterface("QuorinVFBTestFeed");
    onWorkerThread([&] {
        FPParams p;
        // Hold passes true and release false. Nothing here pairs them, so a script that holds has
        // to release as well.
        p.params = {FPValue::Bool(w[1] == "hold")};
        FPValue none;
        feed.Invoke(2, 0, none, &p);
    });
}

// Looks the window up for the command at hand, so no handle is carried over from an earlier line,
// after which the window may have gone.
ui::Hwnd frameBufferWindow() {
    const ui::Hwnd window = ui::findWindow(L"QuorinVFB");
    if (!window) throwError("there is no frame-buffer window");
    return window;
}

// A missing window, a word that is not a number and an unknown id stop the script, each with its
// own message. The control found may still be hidden or disabled, which reportAction covers.
ui::Hwnd control(const std::string& idText) {
    const ui::Hwnd found = ui::dlgItem(frameBufferWindow(), number<int>(idText, "control id"));
    if (!found) throwError("the frame-buffer window has no control " + idText);
    return found;
}

// An action without effect is printed and the script goes on, so a script can also show that a
// control does not respond.
void reportAction(const std::string& what, bool done) {
    print(what + (done ? "" : ": nothing (missing, hidden or disabled)"));
}

// click <id>
void clickCommand(const Words& w, FakeHost&) {
    if (w.size() != 2) throwError("expected: click <control id>");
    reportAction("click " + w[1], ui::clickButton(control(w[1])));
}

// choose <id> <index>
void chooseCommand(const Words& w, FakeHost&) {
    if (w.size() != 3) throwError("expected: choose <control id> <item index>");
    reportAction("choose " + w[1] + " " + w[2], ui::chooseComboItem(control(w[1]), number<int>(w[2], "index")));
}

// slide <id> <position>
void slideCommand(const Words& w, FakeHost&) {
    if (w.size() != 3) throwError("expected: slide <control id> <position>");
    reportAction("slide " + w[1] + " " + w[2], ui::dragTrackbar(control(w[1]), number<int>(w[2], "position")));
}

// mouse down|move|up <x> <y>
void mouseCommand(const Words& w, FakeHost&) {
    static const std::map<std::string, unsigned> kinds = {{"down", ui::WM_LBUTTONDOWN},
                                                          {"move", ui::WM_MOUSEMOVE},
                                                          {"up", ui::WM_LBUTTONUP}};
    if (w.size() != 4 || !kinds.count(w[1])) throwError("expected: mouse down|move|up <x> <y>");
    // Sends a single step, so a script can keep the button down over several lines and run other
    // commands before it comes up.
    ui::mouseInput(frameBufferWindow(), kinds.at(w[1]), number<int>(w[2], "x"), number<int>(w[3], "y"));
}

// drag <x0> <y0> <x1> <y1>: down, a move, up
void dragCommand(const Words& w, FakeHost&) {
    if (w.size() != 5) throwError("expected: drag <x0> <y0> <x1> <y1>");
    const ui::Hwnd window = frameBufferWindow();
    // The coordinates are read before any input is sent, so a bad number cannot leave the button
    // down.
    const int x0 = number<int>(w[1], "x0"), y0 = number<int>(w[2], "y0");
    const int x1 = number<int>(w[3], "x1"), y1 = number<int>(w[4], "y1");
    ui::mouseInput(window, ui::WM_LBUTTONDOWN, x0, y0);
    // One move goes straight to the end point, where the button also comes up.
    ui::mouseInput(window, ui::WM_MOUSEMOVE, x1, y1);
    ui::mouseInput(window, ui::WM_LBUTTONUP, x1, y1);
}

// resize <width> <height>: the client area, as the user drags the frame
void resizeCommand(const Words& w, FakeHost&) {
    if (w.size() != 3) throwError("expected: resize <width> <height>");
    const ui::Hwnd window = frameBufferWindow();
    // The window keeps its top left corner; only the size comes from the script.
    const ui::Rect rect = ui::windowRect(window);
    ui::moveWindow(window, rect.left, rect.top, number<int>(w[1], "width"), number<int>(w[2], "height"), false);
}

void closeCommand(const Words& w, FakeHost&) {
    if (w.size() != 1) throwError("expected: close");
    ui::closeByUser(frameBufferWindow());
}

// activate main|vfb
void activateCommand(const Words& w, FakeHost& host) {
    if (w.size() != 2 || (w[1] != "main" && w[1] != "vfb")) throwError("expected: activate main|vfb");
    ui::setForegroundWindow(w[1] == "main" ? host.GetMAXHWnd() : frameBufferWindow());
}

// paint <file.png>
void paintCommand(const Words& w, FakeHost&) {
    if (w.size() != 2) throwError("expected: paint <file.png>");
    const ui::Hwnd window = frameBufferWindow();
    // Work still waiting in the loop is done first, since it may change what the window shows. The
    // window is then marked as out of date and painted at once, and the second pump handles what
    // the painting posted.
    ui::pump();
    ui::invalidate(window, false);
    ui::updateWindow(window);
    ui::pump();
    if (!ui::isWindowVisible(window)) print("paint: the window is hidden; its last picture is written");
    if (!ui::writeWindowPng(window, w[1])) throwError("cannot write " + w[1]);
    const ui::Canvas picture = ui::windowPicture(window);
    print(format("paint %s: %dx%d", w[1].c_str(), picture.width(), picture.height()));
    // Texts are listed with their positions, so the output tells what was painted without a look
    // at the image.
    for (const ui::CanvasText& text : picture.texts())
        print(format("  text (%d, %d): %s", text.x, text.y, quoted(text.text).c_str()));
}

// answer ok|cancel|yes|no / answer save <path> [filter=n]
void answerCommand(const Words& w, FakeHost&) {
    static const std::map<std::string, int> buttons = {{"ok", ui::IDOK},
                                                       {"cancel", ui::IDCANCEL},
                                                       {"yes", ui::IDYES},
                                                       {"no", ui::IDNO}};
    if (w.size() == 2 && buttons.count(w[1])) {
        // The answer is queued, so its line goes before the command that opens the dialog. cancel
        // is in the table for the test above to accept it, but its answer is made without the id.
        ui::queueDialogAnswer(w[1] == "cancel" ? ui::DialogAnswer::cancelling()
                                               : ui::DialogAnswer::pressing(buttons.at(w[1])));
        return;
    }
    if ((w.size() == 3 || w.size() == 4) && w[1] == "save") {
        unsigned filter = 0;
        if (w.size() == 4) {
            // The word must begin with "filter=", whose seven characters are cut off below;
            // without this word the filter stays 0.
            if (w[3].rfind("filter=", 0) != 0) throwError("expected: answer save <path> [filter=n]");
            filter = number<unsigned>(w[3].substr(7), "filter");
        }
        ui::queueDialogAnswer(ui::DialogAnswer::typing(toWide(w[2]), filter));
        return;
    }
    throwError("expected: answer ok|cancel|yes|no, or answer save <path> [filter=n]");
}

// Gives the id, class and text, then the state that the control's class has, and last its place.
// Both show controls and rollout show print these lines.
std::string describeControl(ui::Hwnd c) {
    std::string text =
        format("  %d %s %s", ui::controlId(c), toUtf8(ui::className(c)).c_str(), quoted(ui::windowText(c)).c_str());
    if (!ui::isWindowEnabled(c)) text += " disabled";
    const std::wstring kind = ui::className(c);
    if (kind == ui::kButtonClass && ui::isChecked(c)) text += " checked";
    if (kind == ui::kComboBoxClass) {
        text += " items [";
        const std::vector<std::wstring> items = ui::comboItems(c);
        for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + quoted(items[i]);
        text += "] selected " + std::to_string(ui::comboSelection(c));
    }
    if (kind == COLORSWATCHWINDOWCLASS) {
        // The interface has to be given back with ReleaseIColorSwatch, so the colour is copied out
        // first. A swatch that yields no interface is described without a colour.
        if (IColorSwatch* swatch = GetIColorSwatch(c)) {
            const Color colour = swatch->GetColor();
            ReleaseIColorSwatch(swatch);
            text += format(" colour %.3f,%.3f,%.3f", colour.r, colour.g, colour.b);
        }
    }
    if (kind == ui::kTrackbarClass) {
        const auto [low, high] = ui::trackbarRange(c);
        text += format(" range %d..%d position %d", low, high, ui::trackbarPosition(c));
    }
    const ui::Rect r = ui::windowRect(c);
    text += format(" at %d,%d %dx%d", r.left, r.top, r.width(), r.height());
    return text;
}

// show controls|window|host
void printMenu(const FakeMenu& menu, FakeHost& host, const std::string& indent) {
    // A submenu's entries follow its own line, two spaces further in, by a call of this function
    // on the submenu.
    for (const FakeMenu::Entry& e : menu.entries()) {
        std::string line = indent + toUtf8(e.id) + " ";
        if (e.kind == FakeMenu::Entry::Kind::Separator) {
            line += "----";
        } else if (e.kind == FakeMenu::Entry::Kind::Action) {
            // The action is looked up as the menu is printed. If its table or id is not
            // registered, the line still appears, with the entry's own title.
            ActionTable* table = host.actionManager().FindTable(e.table);
            ActionItem* action = table ? table->GetAction(e.action) : nullptr;
            MSTR text = e.title;
            // The entry's title goes before the action's own text, which is asked for only when
            // the title is empty.
            if (text.empty() && action) action->GetMenuText(text);
            line += "action " + std::to_string(e.action) + " " + quoted(text);
        } else {
            line += "menu " + quoted(e.title);
        }
        print(line);
        if (e.subMenu) printMenu(*e.subMenu, host, indent + "  ");
    }
}

void showCommand(const Words& w, FakeHost& host) {
    if (w.size() != 2) throwError("expected: show controls|window|host");
    if (w[1] == "controls") {
        for (ui::Hwnd c : ui::childWindows(frameBufferWindow())) print(describeControl(c));
    } else if (w[1] == "window") {
        // Searched for directly and not through frameBufferWindow, because here a missing window
        // is an answer and not an error.
        const ui::Hwnd window = ui::findWindow(L"QuorinVFB");
        if (!window) {
            print("window: none");
            return;
        }
        const ui::Size size = ui::clientSize(window);
        // The owner is tested for null before it is compared, so that two null handles do not pass
        // as a match.
        print(format("window %s %dx%d %s%s, owner %s", quoted(ui::windowText(window)).c_str(), size.width, size.height,
                     ui::isWindowVisible(window) ? "visible" : "hidden", ui::activeWindow() == window ? " active" : "",
                     ui::ownerWindow(window) && ui::ownerWindow(window) == host.GetMAXHWnd() ? "the main window"
                                                                                             : "none"));
    } else if (w[1] == "host") {
        std::string events;
        for (const std::string& e : host.windowEvents()) events += (events.empty() ? "" : ", ") + e;
        print("host: accelerators " + std::string(host.acceleratorsEnabled() ? "on" : "off") + ", dialog windows " +
              std::to_string(host.dialogWindows().size()) + ", events [" + events + "]");
        for (const std::wstring& script : host.scriptsRun()) print("host: script " + quoted(script));
        // Clearing means that the next show host lists only later events. The scripts run are not
        // cleared here.
        host.clearWindowEvents();
    } else if (w[1] == "actions") {
        for (int t = 0; t < host.actionManager().NumActionTables(); ++t) {
            ActionTable& table = *host.actionManager().GetTable(t);
            print(format("table 0x%08X %s, %d actions", unsigned(table.GetId()), quoted(table.GetName()).c_str(),
                         table.Count()));
            for (int i = 0; i < table.Count(); ++i) {
                MSTR text, description;
                table[i]->GetButtonText(text);
                table[i]->GetDescriptionText(description);
                print(format("  %d %s %s %s", table[i]->GetId(), quoted(text).c_str(),
                             table[i]->IsEnabled() ? "enabled" : "disabled", quoted(description).c_str()));
            }
        }
    } else if (w[1] == "menu") {
        printMenu(host.menuManager().mainMenuBar(), host, "");
    } else if (w[1] == "toolbar") {
        // The number made counts for the whole host, so it is the same on each toolbar's line; it
        // can be compared with the number of lines.
        for (const FakeMaxScript::Toolbar& bar : host.maxScript().toolbars())
            print("toolbar " + toUtf8(bar.rollout) + (bar.docked ? " docked at the top" : " floating") + " (" +
                  std::to_string(host.maxScript().toolbarsCreated()) + " made)");
    } else {
        throwError("expected: show controls|window|host|actions|menu|toolbar");
    }
}

// The rollouts of one thing, while they are open: the production renderer's in Render Setup, a
// material's in the material editor, or a light's in the command panel.
struct OpenRollouts {
    std::string what;  // "the renderer's", "material 'red'", ...
    // The recorders take the pages the plug-in adds while its dialog is created, and openWindows
    // makes windows from them. As members they outlive the dialogs, which are ended in the
    // destructor's body. Only the one for the kind opened is used.
    RecordingRendParams renderPages;
    RecordingMtlParams materialPages;
    RecordingObjParam panelPages;
    // Of renderDialog, materialDialog and edited at most one is set, by the branch of
    // openRolloutsOf that ran. The dialogs are ended through DeleteThis, which leaves freeing them
    // to the plug-in that made them.
    RendParamDlg* renderDialog = nullptr;
    ParamDlg* materialDialog = nullptr;
    BaseObject* edited = nullptr;  // the object whose command-panel rollouts are open
    ULONG editFlags = 0;
    std::vector<std::unique_ptr<RolloutWindow>> windows;
    // Also runs when opening fails halfway, so it ends only what had begun and passes over
    // pointers that are still null.
    ~OpenRollouts() {
        // The host takes the windows away before the plug-in ends their maps.
        windows.clear();
        if (renderDialog) renderDialog->DeleteThis();
        if (materialDialog) materialDialog->DeleteThis();
        if (edited) edited->EndEditParams(&panelPages, editFlags, nullptr);
    }
    // A page for which RolloutWindow::open gives null gets no window, so there can be fewer
    // windows than pages.
    template <typename Page>
    void openWindows(const std::vector<Page>& pages) {
        for (const Page& page : pages)
            if (auto window = RolloutWindow::open(page.module, page.dialogId, page.title, page.map))
                windows.push_back(std::move(window));
    }
};

// Holds the one open set, or null while none is open. runHostScript empties it before it returns,
// because leaving it to the destruction of statics could end the dialogs after their host has
// gone.
std::unique_ptr<OpenRollouts>& openRollouts() {
    static std::unique_ptr<OpenRollouts> open;
    return open;
}

// For commands that need open rollouts; the reference holds until rollout close or the end of the
// run.
OpenRollouts& rolloutsOpen() {
    if (!openRollouts())
        throwError("no rollout is open (rollout open opens the renderer's, a material's or a light's)");
    return *openRollouts();
}

// Searches the windows in the order they were opened, and the first with a control of that id
// wins.
ui::Hwnd rolloutControl(const std::string& idText) {
    const int id = number<int>(idText, "control id");
    for (const auto& rollout : rolloutsOpen().windows)
        if (const ui::Hwnd found = ui::dlgItem(rollout->window(), id)) return found;
    throwError("the open rollouts have no control " + idText);
}

// rollout open [material NAME | light NAME [create]]: as Render Setup, the material editor or the
// command panel (while the light is being created: "create") opens them.
std::unique_ptr<OpenRollouts> openRolloutsOf(const Words& w, FakeHost& host) {
    // Built aside and handed over only when complete. If a step below throws, the destructor ends
    // what had begun, and openRollouts stays empty.
    auto open = std::make_unique<OpenRollouts>();
    if (w.size() == 2) {
        Renderer* renderer = host.GetRenderer(RS_Production, false);
        if (!renderer) throwError("there is no production renderer (a renderer statement makes one)");
        open->what = "the renderer's";
        // The plug-in adds its pages during this call, so the windows can only be opened after it.
        // The material and light branches keep the same order.
        open->renderDialog = renderer->CreateParamDialog(&open->renderPages, FALSE);
        open->openWindows(open->renderPages.pages);
    } else if (w[2] == "material" && w.size() == 4) {
        auto* material = host.scene().find<MtlBase>(w[3]);
        if (!material) throwError("the scene has no material or map '" + w[3] + "'");
        open->what = "material '" + w[3] + "'";
        open->materialDialog = material->CreateParamDlg(host.GetMAXHWnd(), &open->materialPages);
        open->openWindows(open->materialPages.pages);
    } else if (w[2] == "light" && (w.size() == 4 || (w.size() == 5 && w[4] == "create"))) {
        auto* light = host.scene().find<LightObject>(w[3]);
        if (!light) throwError("the scene has no light object '" + w[3] + "'");
        open->what = "light '" + w[3] + "'";
        open->edited = light;
        // The test above lets a fifth word through only if it is "create", so the number of words
        // is enough to tell. The flags are kept because the destructor passes them to
        // EndEditParams.
        open->editFlags = w.size() == 5 ? BEGIN_EDIT_CREATE : 0;
        light->BeginEditParams(&open->panelPages, open->editFlags, nullptr);
        open->openWindows(open->panelPages.pages);
    } else {
        throwError("expected: rollout open [material <name> | light <name> [create]]");
    }
    return open;
}

// rollout open ...|close|update|show|paint <file.png> | rollout click <id> | rollout choose <id> <index>
void rolloutCommand(const Words& w, FakeHost& host) {
    const std::string what = w.size() > 1 ? w[1] : "";
    if (what == "open" && w.size() >= 2) {
        // One set is open at a time; a second open is refused and leaves the first as it was.
        if (openRollouts()) throwError(openRollouts()->what + " rollouts are open already (rollout close first)");
        std::unique_ptr<OpenRollouts> open = openRolloutsOf(w, host);
        print(format("rollout open: %zu window(s)", open->windows.size()));
        openRollouts() = std::move(open);
    } else if (what == "close" && w.size() == 2) {
        // Closing with nothing open does nothing, whereas update, show, paint, click and choose
        // then throw through rolloutsOpen.
        openRollouts().reset();
    } else if (what == "update" && w.size() == 2) {
        for (const auto& rollout : rolloutsOpen().windows) rollout->update();
    } else if (what == "show" && w.size() == 2) {
        for (const auto& rollout : rolloutsOpen().windows) {
            const DialogTemplate& dialog = rollout->dialog();
            print(format("rollout %d %s: %dx%d dialog units", dialog.id, quoted(rollout->title()).c_str(), dialog.width,
                         dialog.height));
            for (ui::Hwnd c : ui::childWindows(rollout->window())) print(describeControl(c));
        }
    } else if (what == "paint" && w.size() == 3) {
        // Plain pointers for the painting; the open set goes on owning the windows.
        std::vector<RolloutWindow*> rollouts;
        for (const auto& rollout : rolloutsOpen().windows) rollouts.push_back(rollout.get());
        const ui::Canvas picture = paintRolloutPanel(rollouts);
        if (!picture.writePng(w[2])) throwError("cannot write " + w[2]);
        print(format("rollout paint %s: %dx%d", w[2].c_str(), picture.width(), picture.height()));
        for (const ui::CanvasText& text : picture.texts())
            print(format("  text (%d, %d): %s", text.x, text.y, quoted(text.text).c_str()));
    } else if (what == "click" && w.size() == 3) {
        reportAction("rollout click " + w[2], ui::clickButton(rolloutControl(w[2])));
    } else if (what == "choose" && w.size() == 4) {
        reportAction("rollout choose " + w[2] + " " + w[3],
                     ui::chooseComboItem(rolloutControl(w[2]), number<int>(w[3], "index")));
    } else {
        throwError(
            "expected: rollout open [material <name> | light <name> [create]], rollout close|update|show, "
            "rollout paint <file.png>, rollout click <id>, or rollout choose <id> <index>");
    }
}

void pumpCommand(const Words& w, FakeHost&) {
    if (w.size() != 1) throwError("expected: pump");
    // Comes on top of the pump that follows a command, for work that needs another round of the
    // loop.
    ui::pump();
}

// notify <code> [material-editor]: the host's event; 288 hands over its menu manager, 20 the
// render's parameters (a material-editor render with the flag).
void notifyCommand(const Words& w, FakeHost& host) {
    if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "material-editor"))
        throwError("expected: notify <code> [material-editor]");
    const int code = number<int>(w[1], "code");
    // Lives only until this command returns, so a handler must not keep its address.
    RendParams render;
    render.inMtlEdit = w.size() == 3 ? TRUE : FALSE;
    // Codes other than these two are broadcast with a null parameter.
    void* param = code == NOTIFY_CUI_MENUS_POPULATE ? static_cast<void*>(&host.menuManager())
                  : code == NOTIFY_PRE_RENDER       ? static_cast<void*>(&render)
                                                    : nullptr;
    host.notifications().broadcast(code, param);
}

// action <table> <id>: the host executes a registered action, as a person picking it would.
void actionCommand(const Words& w, FakeHost& host) {
    if (w.size() != 3) throwError("expected: action <table id> <action id>");
    uint32_t tableId = 0;
    // from_chars does not take a 0x prefix, so it is skipped and the base set to 16. Thus "0x10"
    // and "16" name the same table, and an id can be copied from what show actions prints.
    const bool hex = w[1].rfind("0x", 0) == 0;
    const char* first = w[1].data() + (hex ? 2 : 0);
    const auto parsed = std::from_chars(first, w[1].data() + w[1].size(), tableId, hex ? 16 : 10);
    if (parsed.ec != std::errc() || parsed.ptr != w[1].data() + w[1].size() || first == parsed.ptr)
        throwError("table id '" + w[1] + "' is not a number");
    ActionTable* table = host.actionManager().FindTable(tableId);
    ActionItem* action = table ? table->GetAction(number<int>(w[2], "action id")) : nullptr;
    if (!action) throwError("the host has no action " + w[2] + " in table " + w[1]);
    MSTR text;
    // The text and the enabled state are read before the action runs, since running it may change
    // them.
    action->GetMenuText(text);
    const bool enabled = action->IsEnabled() != FALSE;
    // Executed even when it says it is disabled, so the line can show both what the action reports
    // and what it does.
    const bool ran = action->ExecuteAction() != FALSE;
    print("action " + quoted(text) + (enabled ? " enabled" : " disabled") + (ran ? " -> ran" : " -> refused"));
}

// wait <milliseconds>, or wait until <text> <milliseconds> <interface>.<function> [arguments]: runs
// the main loop until the function's line holds the text (at most that long), then prints it.
void waitCommand(const Words& w, FakeHost&) {
    if (w.size() == 2) {
        // A condition that is never true keeps the loop pumping for the whole time, whereas a
        // plain sleep would leave messages waiting.
        ui::pumpUntil([] { return false; }, std::chrono::milliseconds(number<int>(w[1], "milliseconds")));
        return;
    }
    if (w.size() < 5 || w[1] != "until")
        throwError(
            "expected: wait <milliseconds> | wait until <text> <milliseconds> <interface>.<function> [arguments]");
    // Done once, before the wait, so a wrong name or argument fails at once and the polling below
    // reuses the call.
    PublishedCall call = publishedCall(w, 4);
    std::string line;
    const bool reached = ui::pumpUntil(
        [&] {
            // The function is invoked at each check, so it should be one that bears being called
            // often. The text is sought in the whole line, label included, and as a part of it: "=
            // 5" is also found in "= 50".
            line = invokeLine(*call.target, w[4], call.id, call.params);
            return line.find(w[2]) != std::string::npos;
        },
        std::chrono::milliseconds(number<int>(w[3], "milliseconds")));
    // Printed on a timeout too, so the output shows the last answer before the error ends the
    // script.
    print(line);
    if (!reached) throwError("'" + w[2] + "' did not come within " + w[3] + " ms");
}

using Command = void (*)(const Words&, FakeHost&);

// A name in this table hides a scene statement of the same name, since runHostScript looks here
// first.
const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"call", callCommand},   {"frame", frameCommand},     {"state", stateCommand},   {"final", finalCommand},
        {"click", clickCommand}, {"choose", chooseCommand},   {"slide", slideCommand},   {"mouse", mouseCommand},
        {"drag", dragCommand},   {"resize", resizeCommand},   {"close", closeCommand},   {"activate", activateCommand},
        {"paint", paintCommand}, {"answer", answerCommand},   {"show", showCommand},     {"pump", pumpCommand},
        {"wait", waitCommand},   {"rollout", rolloutCommand}, {"notify", notifyCommand}, {"action", actionCommand},
    };
    return table;
}

void printDialog(const ui::DialogRecord& record) {
    print("dialog: " + toUtf8(record.kind) + " " + quoted(record.caption) + " " + quoted(record.text) + " -> " +
          toUtf8(record.answer));
}

}  // namespace

void runHostScript(const std::vector<ScriptSource>& sources, FakeHost& host) {
    // Comes before the script lines because activate main and rollout open material use the main
    // window's handle.
    host.createMainWindow();
    ui::setDialogObserver(printDialog);
    // A test host shows no folders: it prints what the plug-in asked the shell to start.
    ui::setShellHandler([](const ui::ShellRequest& request) {
        std::string line = "shell:";
        for (const std::string& word : request.argv) line += " " + quoted(toWide(word));
        print(line + " (not run)");
        return false;
    });
    // Runs on a normal end and on an exception alike. The rollouts go first, while the host still
    // exists and a dialog shown as they close would still be printed; then the two process-wide
    // handlers are taken away.
    struct Reset {
        ~Reset() {
            openRollouts().reset();
            ui::setDialogObserver({});
            ui::setShellHandler({});
        }
    } reset;
    for (const ScriptSource& source : sources) {
        forEachScriptLine(source.text, [&](size_t lineNumber, std::string_view line) {
            try {
                // Split inside the try, so that an error in the splitting gets its position as
                // well.
                const Words words = splitScriptWords(line);
                // Returns from this line's lambda, not from the run; a line without words is
                // neither echoed nor followed by a pump.
                if (words.empty()) return;
                print("> " + std::string(line));
                const auto command = commands().find(words[0]);
                if (command != commands().end()) command->second(words, host);
                else runSceneStatement(words, host);
                ui::pump();
            } catch (const Error& e) {
                throwError(source.name + ":" + std::to_string(lineNumber) + ": " + e.what());
            }
        });
    }
}

}  // namespace quorin::maxhost
