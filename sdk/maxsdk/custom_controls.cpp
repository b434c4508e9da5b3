/*
 * Implements the four custom controls as small wrappers around a window handle. Edit and button
 * text lives in the window itself, while spinner values and swatch colours live in one shared,
 * mutex-guarded state keyed by handle. InitCustomControls must run before windows of these classes
 * are created; the Get functions then check a window's class and allocate a wrapper, which the
 * matching Release function deletes without touching the control's value.
 */
#include "sdk/maxsdk/custom_controls.h"

#include <map>
#include <mutex>

#include "sdk/ui/window.h"

namespace {

namespace ui = quorin::ui;

// What a spinner and a swatch hold beyond their window's text; gone with the window.
struct ControlState {
    std::mutex mutex;
    std::map<HWND, float> spinnerValues;
    std::map<HWND, Color> swatchColours;
};

// Allocated on first use and never deleted, so a window destroyed during exit can still lock the
// mutex and erase its entries.
ControlState& state() {
    static ControlState* const instance = new ControlState;
    return *instance;
}

// Shared by all four classes: erasing a handle that has no entry does nothing, so the control's
// kind need not be checked. Without the erase, a later window given the same handle value would
// start with the old value. The lock is released before the default procedure runs.
ui::LResult customControlProc(ui::Hwnd window, unsigned message, ui::WParam w, ui::LParam l) {
    if (message == ui::WM_DESTROY) {
        ControlState& s = state();
        std::lock_guard lock(s.mutex);
        s.spinnerValues.erase(window);
        s.swatchColours.erase(window);
    }
    return ui::defWindowProc(window, message, w, l);
}

// The null test comes first, so the window queries get a real handle. A window without a parent is
// refused even when its class matches.
bool isControlOf(HWND control, const MCHAR* windowClass) {
    return control && ui::parentWindow(control) && ui::className(control) == windowClass;
}

class CustEdit final : public ICustEdit {
public:
    explicit CustEdit(HWND window) : window_(window) {}
    void GetText(MSTR& text) override { text = ui::windowText(window_); }
    void SetText(const MCHAR* text) override { ui::setWindowText(window_, text ? text : L""); }

private:
    HWND window_;
};

class Spinner final : public ISpinnerControl {
public:
    explicit Spinner(HWND window) : window_(window) {}
    float GetFVal() override {
        ControlState& s = state();
        std::lock_guard lock(s.mutex);
        const auto found = s.spinnerValues.find(window_);
        return found == s.spinnerValues.end() ? 0.0f : found->second;
    }
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    int GetIVal() override { return int(GetFVal()); }
    void SetValue(float value, BOOL) override {
        ControlState& s = state();
        std::lock_guard lock(s.mutex);
        s.spinnerValues[window_] = value;
    }
    // Integers share the float store, so magnitudes above 16777216 may be rounded.
    void SetValue(int value, BOOL notify) override { SetValue(float(value), notify); }

private:
    HWND window_;
};

class ColorSwatch final : public IColorSwatch {
public:
    explicit ColorSwatch(HWND window) : window_(window) {}
    Color GetColor() override {
        ControlState& s = state();
        std::lock_guard lock(s.mutex);
        const auto found = s.swatchColours.find(window_);
        return found == s.swatchColours.end() ? Color() : found->second;
    }
    void SetColor(const Color& colour, BOOL) override {
        ControlState& s = state();
        std::lock_guard lock(s.mutex);
        s.swatchColours[window_] = colour;
    }

private:
    HWND window_;
};

class CustButton final : public ICustButton {
public:
    explicit CustButton(HWND window) : window_(window) {}
    void GetText(MSTR& text) override { text = ui::windowText(window_); }
    void SetText(const MCHAR* text) override { ui::setWindowText(window_, text ? text : L""); }

private:
    HWND window_;
};

}  // namespace

ICustEdit::~ICustEdit() = default;
ISpinnerControl::~ISpinnerControl() = default;
IColorSwatch::~IColorSwatch() = default;
ICustButton::~ICustButton() = default;

void InitCustomControls() {
    // The registration test makes repeated calls harmless.
    for (const MCHAR* name : {CUSTEDITWINDOWCLASS, SPINNERWINDOWCLASS, COLORSWATCHWINDOWCLASS, CUSTBUTTONWINDOWCLASS})
        if (!ui::isClassRegistered(name)) ui::registerClass({name, 0, customControlProc, nullptr});
}

// Each successful call makes a new wrapper that the caller must release. Several wrappers of one
// window see the same text, since they hold only its handle.
ICustEdit* GetICustEdit(HWND control) {
    return isControlOf(control, CUSTEDITWINDOWCLASS) ? new CustEdit(control) : nullptr;
}
void ReleaseICustEdit(ICustEdit* edit) { delete edit; }

ISpinnerControl* GetISpinner(HWND control) {
    return isControlOf(control, SPINNERWINDOWCLASS) ? new Spinner(control) : nullptr;
}
void ReleaseISpinner(ISpinnerControl* spinner) { delete spinner; }

IColorSwatch* GetIColorSwatch(HWND control) {
    return isControlOf(control, COLORSWATCHWINDOWCLASS) ? new ColorSwatch(control) : nullptr;
}
void ReleaseIColorSwatch(IColorSwatch* swatch) { delete swatch; }

ICustButton* GetICustButton(HWND control) {
    return isControlOf(control, CUSTBUTTONWINDOWCLASS) ? new CustButton(control) : nullptr;
}
void ReleaseICustButton(ICustButton* button) { delete button; }
