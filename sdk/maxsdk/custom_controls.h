#pragma once

// The host's custom controls that plug-in dialog templates name: the edit field ("CustEdit"),
// the spinner ("SpinnerControl"), the colour swatch ("ColorSwatch") and the button
// ("CustButton": the map and file buttons of parameter rollouts). The host registers their
// window classes before it builds a dialog from a template; code reaches a control's state
// through its interface, which the caller releases. Main thread only, as every window.

#include "sdk/maxsdk/max_types.h"

inline constexpr MCHAR CUSTEDITWINDOWCLASS[] = L"CustEdit";
inline constexpr MCHAR SPINNERWINDOWCLASS[] = L"SpinnerControl";
inline constexpr MCHAR COLORSWATCHWINDOWCLASS[] = L"ColorSwatch";
inline constexpr MCHAR CUSTBUTTONWINDOWCLASS[] = L"CustButton";

// Registers the four window classes with the user-interface layer (once).
void InitCustomControls();

class ICustEdit {
public:
    virtual ~ICustEdit();
    virtual void GetText(MSTR& text) = 0;
    virtual void SetText(const MCHAR* text) = 0;
};

class ISpinnerControl {
public:
    virtual ~ISpinnerControl();
    virtual float GetFVal() = 0;
    virtual int GetIVal() = 0;
    virtual void SetValue(float value, BOOL notify) = 0;
    virtual void SetValue(int value, BOOL notify) = 0;
};

class IColorSwatch {
public:
    virtual ~IColorSwatch();
    virtual Color GetColor() = 0;
    virtual void SetColor(const Color& colour, BOOL notify = FALSE) = 0;
};

class ICustButton {
public:
    virtual ~ICustButton();
    virtual void GetText(MSTR& text) = 0;
    virtual void SetText(const MCHAR* text) = 0;
};

// The control's interface; null when the window is no control of that class.
ICustEdit* GetICustEdit(HWND control);
void ReleaseICustEdit(ICustEdit* edit);
ISpinnerControl* GetISpinner(HWND control);
void ReleaseISpinner(ISpinnerControl* spinner);
IColorSwatch* GetIColorSwatch(HWND control);
void ReleaseIColorSwatch(IColorSwatch* swatch);
ICustButton* GetICustButton(HWND control);
void ReleaseICustButton(ICustButton* button);
