#pragma once

// Modal dialogs without a person: every message box and file dialog is logged and answered
// from a queue of scripted answers (tests and the test host fill it); with the queue empty a
// dialog gets its default button.

#include <functional>
#include <string>
#include <vector>

#include "sdk/ui/ui_types.h"

namespace quorin::ui {

// Message-box types: buttons, icon and default button, or-ed.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
// Placement: in front of other programs' windows, and brought to the foreground.
inline constexpr unsigned MB_SETFOREGROUND = 0x10000;
inline constexpr unsigned MB_TOPMOST = 0x40000;
// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a message box owned by `owner` and answers the button pressed.
int messageBox(Hwnd owner, const std::wstring& text, const std::wstring& caption, unsigned type);

// Save-dialog flags.
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x800;

struct FileFilter {
    std::wstring description;
    std::wstring pattern;
};

struct SaveFileRequest {
    Hwnd owner = nullptr;
    std::wstring fileName;          // in: the proposed name; out: the chosen full path
    size_t fileNameCapacity = 260;  // characters, the terminating zero included
    std::wstring initialFolder;     // empty: the working folder
    std::vector<FileFilter> filters;
    unsigned filterIndex = 1;       // in and out, counted from 1
    std::wstring defaultExtension;  // added (with a ".") to a chosen name without an extension
    unsigned flags = 0;
};

// The common save dialog. True with the chosen path and filter; false when cancelled, or when
// the path does not fit the capacity. A name that is not absolute is taken in the initial
// folder. With OFN_PATHMUSTEXIST a path whose folder is missing is refused; with
// OFN_OVERWRITEPROMPT an existing file must be confirmed in a message box ("Confirm Save As",
// yes / no, no being the default), and "no" cancels.
bool getSaveFileName(SaveFileRequest& request);

// A scripted answer, taken by the next dialog.
struct DialogAnswer {
    enum class Kind { Button, File, Cancel };
    Kind kind = Kind::Button;
    int button = IDOK;         // Button: the button a message box answers
    std::wstring path;         // File: what is typed into a file dialog
    unsigned filterIndex = 0;  // File: the filter chosen (0: leave it)

    static DialogAnswer pressing(int button) { return {Kind::Button, button, {}, 0}; }
    static DialogAnswer typing(std::wstring path, unsigned filterIndex = 0) {
        return {Kind::File, IDOK, std::move(path), filterIndex};
    }
    static DialogAnswer cancelling() { return {Kind::Cancel, IDCANCEL, {}, 0}; }
};
void queueDialogAnswer(DialogAnswer answer);
void clearDialogAnswers();
size_t pendingDialogAnswers();

// What a dialog showed and how it was answered.
struct DialogRecord {
    std::wstring kind;  // "message box" or "save file"
    Hwnd owner = nullptr;
    std::wstring caption;  // a file dialog: its filters, "|"-separated
    std::wstring text;     // a file dialog: the proposed path
    unsigned type = 0;     // a message box's type; a file dialog's flags
    std::wstring answer;   // "OK", "Cancel", "Yes", "No", or a file dialog's path and filter
};
std::vector<DialogRecord> dialogLog();
void clearDialogLog();
// Called with every record as the dialog closes (the test host prints them); empty: none.
void setDialogObserver(std::function<void(const DialogRecord&)> observer);

}  // namespace quorin::ui
