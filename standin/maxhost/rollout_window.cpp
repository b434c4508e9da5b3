/*
 * Shows a plug-in's rollouts as windows built from its dialog templates and draws them into
 * canvases. Opening one creates the window and its controls, ties the window to its parameter map
 * and then starts the dialog; from then on the window procedure offers messages to that map before
 * handling them itself. Painting goes through the same procedure, which draws the background and
 * each visible control by its window class. The table of open windows is shared state that ties a
 * window to its map between opening and destruction.
 */
#include "standin/maxhost/rollout_window.h"

#include <algorithm>
#include <map>

#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/custom_controls.h"
#include "sdk/ui/main_loop.h"
#include "sdk/ui/window.h"

namespace quorin::maxhost {

namespace {

constexpr wchar_t kRolloutClass[] = L"QuorinHostRollout";

// The host's rollout colours (its dark interface theme).
constexpr ui::Rgb kBackground{68, 68, 68};
constexpr ui::Rgb kText{220, 220, 220};
constexpr ui::Rgb kDisabledText{130, 130, 130};
constexpr ui::Rgb kField{43, 43, 43};
constexpr ui::Rgb kFace{88, 88, 88};
constexpr ui::Rgb kEdge{30, 30, 30};
constexpr ui::Rgb kMark{230, 230, 230};
constexpr ui::Rgb kTitleBar{54, 54, 54};
constexpr int kTitleBarHeight = 18;
constexpr int kCharacterWidth = 5;  // the estimated width of one character of the 8-point font
// A combo box's rectangle can include room for its dropped list, so the closed field is drawn no
// taller than this.
constexpr int kClosedComboHeight = 20;

// The rollouts' windows and their maps (main thread only).
std::map<HWND, RolloutParamMap*>& openMaps() {
    static std::map<HWND, RolloutParamMap*> maps;
    return maps;
}

// Without a core interface the time is 0, so rollouts still work.
TimeValue hostTime() {
    Interface* core = GetCOREInterface();
    return core ? core->GetTime() : 0;
}

// Dialog units of the templates' 8-point font, in pixels.
int horizontalPixels(int units) { return units * 3 / 2; }
// Integer arithmetic drops fractions: 8 units make 13 pixels and 10 make 16, while 5 horizontal
// units make 7.
int verticalPixels(int units) { return units * 13 / 8; }

ui::Canvas drawDialog(HWND window);

// A dialog's window hands every message to its procedure first; what that leaves is handled as
// any window's, and its paint draws the dialog with its controls. WM_CREATE is no dialog's
// message (it gets WM_INITDIALOG instead).
ui::LResult rolloutWndProc(ui::Hwnd window, unsigned message, ui::WParam w, ui::LParam l) {
    const auto found = openMaps().find(window);
    // Messages sent before open has entered the window in the table find no map and get the
    // default handling.
    if (found != openMaps().end() && message != ui::WM_CREATE) {
        // A nonzero result ends the handling and is returned as it is; zero lets the message go on
        // to the paint or default handling below.
        if (const intptr_t handled = found->second->DialogMessage(hostTime(), message, w, l)) return handled;
    }
    if (message == ui::WM_PAINT) {
        ui::PaintScope paint(window);
        paint.present(drawDialog(window));
        return 0;
    }
    return ui::defWindowProc(window, message, w, l);
}

// Names must match exactly. These are the classes drawControl has a branch for, so a class added
// here needs one there, or its controls would exist but stay undrawn.
bool knownControl(const MCHAR* windowClass) {
    const std::wstring name = windowClass;
    return name == ui::kStaticClass || name == ui::kButtonClass || name == ui::kComboBoxClass ||
           name == CUSTEDITWINDOWCLASS || name == SPINNERWINDOWCLASS || name == COLORSWATCHWINDOWCLASS ||
           name == CUSTBUTTONWINDOWCLASS;
}

// ---- Drawing

int textWidth(const std::wstring& text) { return int(text.size()) * kCharacterWidth; }

void outline(ui::Canvas& canvas, const ui::Rect& r, ui::Rgb colour) {
    // The right and bottom edges lie just outside the rectangle, so the last row and column are at
    // bottom - 1 and right - 1.
    canvas.line(r.left, r.top, r.right, r.top, colour);
    canvas.line(r.left, r.bottom - 1, r.right, r.bottom - 1, colour);
    canvas.line(r.left, r.top, r.left, r.bottom, colour);
    canvas.line(r.right - 1, r.top, r.right - 1, r.bottom, colour);
}

void field(ui::Canvas& canvas, const ui::Rect& r, ui::Rgb fill) {
    canvas.fill(r, fill);
    outline(canvas, r, kEdge);
}

void centredText(ui::Canvas& canvas, const ui::Rect& r, const std::wstring& text, ui::Rgb colour) {
    if (text.empty()) return;
    // Six characters count as 30 pixels, so in a box 100 wide they start 35 in; text wider than
    // the box starts at its left edge.
    canvas.text(r.left + std::max(0, (r.width() - textWidth(text)) / 2), r.top + 1, text, colour, 0);
}

// Clamping comes first because converting an out-of-range float to uint8_t is undefined. Adding
// 0.5 rounds to nearest: 0.5 gives 128 and 1.0 gives 255.
uint8_t channel(float value) { return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }

// A check box or radio button: its box, a mark when checked, its text beside it.
void drawChoice(ui::Canvas& canvas, const ui::Rect& r, HWND control, bool radio, ui::Rgb text) {
    // The box is at most 11 pixels square and centred in the height: in a control 16 high it
    // starts 2 down.
    const int size = std::min(11, r.height());
    const ui::Rect box{r.left, r.top + (r.height() - size) / 2, r.left + size, r.top + (r.height() - size) / 2 + size};
    field(canvas, box, kField);
    if (ui::isChecked(control)) {
        if (radio) {
            canvas.fill(ui::Rect{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, kMark);
        } else {
            // The two strokes meet at the same point near the bottom, forming the tick.
            canvas.line(box.left + 2, box.top + size / 2, box.left + size / 2, box.bottom - 2, kMark);
            canvas.line(box.left + size / 2, box.bottom - 2, box.right - 2, box.top + 1, kMark);
        }
    }
    canvas.text(box.right + 3, r.top + 1, ui::windowText(control), text, 0);
}

void drawControl(ui::Canvas& canvas, HWND control) {
    const ui::Rect r = ui::windowRect(control);
    const std::wstring kind = ui::className(control);
    const std::wstring text = ui::windowText(control);
    const ui::Rgb textColour = ui::isWindowEnabled(control) ? kText : kDisabledText;
    const uint32_t style = ui::windowStyle(control);
    if (kind == ui::kStaticClass) {
        const bool right = (style & 0xF) == SS_RIGHT;
        canvas.text(right ? std::max(r.left, r.right - textWidth(text)) : r.left, r.top, text, textColour, 0);
    } else if (kind == ui::kButtonClass) {
        // The low four bits of a button's style hold its type; anything but the two automatic
        // types is drawn as a push button.
        const uint32_t type = style & 0xF;
        if (type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON) {
            drawChoice(canvas, r, control, type == BS_AUTORADIOBUTTON, textColour);
        } else {
            field(canvas, r, kFace);
            centredText(canvas, r, text, textColour);
        }
    } else if (kind == ui::kComboBoxClass) {
        // Closed: the field with the chosen item and the arrow.
        const ui::Rect closed{r.left, r.top, r.right, r.top + std::min(r.height(), kClosedComboHeight)};
        field(canvas, closed, kField);
        const std::vector<std::wstring> items = ui::comboItems(control);
        const int selection = ui::comboSelection(control);
        // With nothing selected the index is negative, and the field stays empty.
        if (selection >= 0 && selection < int(items.size()))
            canvas.text(closed.left + 3, closed.top + 2, items[size_t(selection)], textColour, 0);
        const int cx = closed.right - 8, cy = closed.top + closed.height() / 2;
        // Four rows spanning 7, 5, 3 and 1 pixels make an arrow pointing down.
        for (int i = 0; i < 4; ++i) canvas.line(cx - 3 + i, cy - 2 + i, cx + 4 - i, cy - 2 + i, kMark);
    } else if (kind == CUSTEDITWINDOWCLASS) {
        field(canvas, r, kField);
        canvas.text(r.left + 3, r.top + 1, text, textColour, 0);
    } else if (kind == SPINNERWINDOWCLASS) {
        field(canvas, r, kFace);
        const int cx = r.left + r.width() / 2, mid = r.top + r.height() / 2;
        // Each arrow has three rows spanning 1, 3 and 5 pixels from its tip towards the middle,
        // and the middle row stays clear between them.
        for (int i = 0; i < 3; ++i) {
            canvas.line(cx - i, mid - 3 + i, cx + i + 1, mid - 3 + i, kMark);  // up
            canvas.line(cx - i, mid + 3 - i, cx + i + 1, mid + 3 - i, kMark);  // down
        }
    } else if (kind == COLORSWATCHWINDOWCLASS) {
        Color colour;
        // The interface obtained for the swatch is handed back once its colour has been copied.
        if (IColorSwatch* swatch = GetIColorSwatch(control)) {
            colour = swatch->GetColor();
            ReleaseIColorSwatch(swatch);
        }
        field(canvas, r, ui::Rgb{channel(colour.r), channel(colour.g), channel(colour.b)});
    } else if (kind == CUSTBUTTONWINDOWCLASS) {
        field(canvas, r, kFace);
        centredText(canvas, r, text, textColour);
    }
}

ui::Canvas drawDialog(HWND window) {
    const ui::Size size = ui::clientSize(window);
    ui::Canvas canvas(size.width, size.height);
    // The background goes first, then the controls in the order childWindows lists them, so a
    // later one covers an earlier one where they overlap.
    canvas.fill(kBackground);
    for (HWND control : ui::childWindows(window))
        if (ui::isWindowVisible(control)) drawControl(canvas, control);
    return canvas;
}

}  // namespace

// Returns null without a map, without a template for the id, off the main thread or when the
// window cannot be created; in each case the map is left untouched. The table keeps a bare
// pointer, so the map must outlive the rollout.
std::unique_ptr<RolloutWindow> RolloutWindow::open(HINSTANCE module, int dialogId, const std::wstring& title,
                                                   RolloutParamMap* map) {
    const DialogTemplate* dialog = FindDialogTemplate(module, dialogId);
    if (!map || !dialog || !ui::isMainThread()) return nullptr;
    ui::registerClass({kRolloutClass, 0, rolloutWndProc, nullptr});
    InitCustomControls();
    Interface* core = GetCOREInterface();
    const HWND window =
        ui::createWindow(kRolloutClass, title, 0, 0, 0, horizontalPixels(dialog->width), verticalPixels(dialog->height),
                         core ? core->GetMAXHWnd() : nullptr, 0, module);
    if (!window) return nullptr;
    for (const DialogControl& c : dialog->controls) {
        // A control of an unsupported class is left out, and the rest of the dialog still opens.
        if (!knownControl(c.windowClass)) continue;
        ui::createWindow(c.windowClass, c.text, ui::WS_CHILD | ui::WS_VISIBLE | c.style, horizontalPixels(c.x),
                         verticalPixels(c.y), horizontalPixels(c.width), verticalPixels(c.height), window, c.id,
                         module);
    }
    ui::showWindow(window, ui::SW_SHOWNOACTIVATE);
    map->SetHWnd(window);
    openMaps()[window] = map;
    std::unique_ptr<RolloutWindow> rollout(new RolloutWindow(*map, window, title, *dialog));
    // Sent last, since the dialog's procedure may look up its controls and window through the map.
    // The rollout already owns the window, so an exception here would still destroy it and clear
    // the map.
    map->DialogMessage(hostTime(), ui::WM_INITDIALOG, 0, 0);
    return rollout;
}

RolloutWindow::~RolloutWindow() {
    // The window goes while its table entry still stands, so messages sent during destruction
    // still reach the map; only then are the entry and the map's handle cleared.
    ui::destroyWindow(window_);
    openMaps().erase(window_);
    map_.SetHWnd(nullptr);
}

void RolloutWindow::update() { map_.Update(hostTime()); }

ui::Canvas RolloutWindow::paint() {
    // Invalidating and updating at once sends WM_PAINT through rolloutWndProc, so the picture
    // returned shows the controls as they are now.
    ui::invalidate(window_, true);
    ui::updateWindow(window_);
    return ui::windowPicture(window_);
}

// The first pass paints and measures, the second draws. Pictures of 150 by 100 and 160 by 40 give
// a panel 160 wide and 18 + 100 + 18 + 40 = 176 high, with the pictures at 18 and 136. The
// pointers must not be null; an empty list gives a panel of size zero.
ui::Canvas paintRolloutPanel(const std::vector<RolloutWindow*>& rollouts) {
    std::vector<ui::Canvas> pictures;
    int width = 0, height = 0;
    for (RolloutWindow* rollout : rollouts) {
        pictures.push_back(rollout->paint());
        width = std::max(width, pictures.back().width());
        height += kTitleBarHeight + pictures.back().height();
    }
    ui::Canvas panel(width, height);
    panel.fill(kBackground);
    int y = 0;
    for (size_t i = 0; i < rollouts.size(); ++i) {
        panel.fill(ui::Rect{0, y, width, y + kTitleBarHeight}, kTitleBar);
        const std::wstring title = L"- " + rollouts[i]->title();
        panel.text(std::max(0, (width - textWidth(title)) / 2), y + 3, title, kText, 0);
        y += kTitleBarHeight;
        panel.draw(pictures[i], 0, y);
        y += pictures[i].height();
    }
    return panel;
}

}  // namespace quorin::maxhost
