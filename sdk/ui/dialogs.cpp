/*
 * Answers message boxes and save dialogs from a queue of scripted answers and logs what each one
 * showed. One process-wide state holds the queue, the log and the observer behind a single mutex.
 * A dialog takes at most one answer as it starts, falls back to a default without one, and records
 * its outcome before it returns. A save over an existing file can open a nested message box, which
 * takes the next answer for itself.
 */
#include "sdk/ui/dialogs.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>

namespace quorin::ui {

namespace {

struct DialogState {
    std::mutex mutex;
    std::deque<DialogAnswer> answers;
    std::vector<DialogRecord> log;
    std::function<void(const DialogRecord&)> observer;
};

DialogState& state() {
    // Allocated once and never deleted, so dialogs still work while other static objects are being
    // destroyed.
    static DialogState* const instance = new DialogState;
    return *instance;
}

std::optional<DialogAnswer> nextAnswer() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.answers.empty()) return std::nullopt;
    DialogAnswer answer = std::move(s.answers.front());
    s.answers.pop_front();
    return answer;
}

void record(DialogRecord entry) {
    // The observer is copied under the lock and called after it is released. The mutex is not
    // recursive, so an observer that calls dialogLog() or queueDialogAnswer() would otherwise
    // deadlock.
    std::function<void(const DialogRecord&)> observer;
    {
        DialogState& s = state();
        std::lock_guard lock(s.mutex);
        s.log.push_back(entry);
        observer = s.observer;
    }
    if (observer) observer(entry);
}

const wchar_t* buttonName(int button) {
    switch (button) {
    case IDOK: return L"OK";
    case IDCANCEL: return L"Cancel";
    case IDYES: return L"Yes";
    case IDNO: return L"No";
    }
    return L"?";
}

// The buttons of a message-box type, in order.
std::vector<int> buttonsOf(unsigned type) {
    switch (type & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    default: return {IDOK};
    }
}

int defaultButton(unsigned type) {
    const std::vector<int> buttons = buttonsOf(type);
    // The default-button bits count in steps of 0x100: MB_YESNO | MB_DEFBUTTON2 gives index 1,
    // which is IDNO. An index past the last button, such as MB_DEFBUTTON3 with two buttons, falls
    // back to the first.
    const size_t index = (type & 0xF00) / MB_DEFBUTTON2;
    return buttons[index < buttons.size() ? index : 0];
}

namespace fs = std::filesystem;

}  // namespace

int messageBox(Hwnd owner, const std::wstring& text, const std::wstring& caption, unsigned type) {
    const std::vector<int> buttons = buttonsOf(type);
    int pressed = defaultButton(type);
    if (std::optional<DialogAnswer> answer = nextAnswer()) {
        // Cancel (or the close box) of a box without a Cancel button is its default.
        const int wanted = answer->kind == DialogAnswer::Kind::Button ? answer->button : IDCANCEL;
        // An answer that names no button of this box is used up but changes nothing: IDYES given
        // to an MB_OK box still returns IDOK.
        if (std::find(buttons.begin(), buttons.end(), wanted) != buttons.end()) pressed = wanted;
    }
    record({L"message box", owner, caption, text, type, buttonName(pressed)});
    return pressed;
}

bool getSaveFileName(SaveFileRequest& request) {
    std::wstring filters;
    for (const FileFilter& filter : request.filters)
        filters += (filters.empty() ? L"" : L"|") + filter.description + L"|" + filter.pattern;
    const fs::path folder = request.initialFolder.empty() ? fs::current_path() : fs::path(request.initialFolder);
    const std::wstring proposed = (folder / request.fileName).wstring();

    // With no answer queued these two stay as proposed, as if Save had been pressed at once.
    std::wstring typed = request.fileName;
    unsigned filterIndex = request.filterIndex;
    const std::optional<DialogAnswer> answer = nextAnswer();
    // A pressed OK is the Save button with the proposed name; any other button cancels.
    const bool pressedSave =
        answer && answer->kind == DialogAnswer::Kind::Button && (answer->button == IDOK || answer->button == IDYES);
    if (answer && answer->kind != DialogAnswer::Kind::File && !pressedSave) {
        record({L"save file", request.owner, filters, proposed, request.flags, L"Cancel"});
        return false;
    }
    if (answer && answer->kind == DialogAnswer::Kind::File) {
        typed = answer->path;
        // Filters count from 1, so with two filters the values 0 and 3 both keep the request's own
        // index.
        if (answer->filterIndex > 0 && answer->filterIndex <= request.filters.size()) filterIndex = answer->filterIndex;
    }
    fs::path chosen = fs::path(typed).is_absolute() ? fs::path(typed) : folder / typed;
    // "take" with the default extension "wav" becomes "take.wav"; "take.1" already has an
    // extension and stays.
    if (!chosen.has_extension() && !request.defaultExtension.empty()) chosen += L"." + request.defaultExtension;
    const std::wstring path = chosen.lexically_normal().wstring();
    const std::wstring answered = path + L" (filter " + std::to_wstring(filterIndex) + L")";

    if ((request.flags & OFN_PATHMUSTEXIST) && !fs::is_directory(chosen.parent_path())) {
        record(
            {L"save file", request.owner, filters, proposed, request.flags, answered + L": the folder does not exist"});
        return false;
    }
    // The added one is the terminating zero: a capacity of 260 accepts at most 259 characters.
    if (path.size() + 1 > request.fileNameCapacity) {
        record({L"save file", request.owner, filters, proposed, request.flags, answered + L": the path is too long"});
        return false;
    }
    // Logged before the overwrite question, so the log shows the save dialog first and then the
    // box, even when the answer is No.
    record({L"save file", request.owner, filters, proposed, request.flags, answered});
    std::error_code error;
    if ((request.flags & OFN_OVERWRITEPROMPT) && fs::exists(chosen, error)) {
        const std::wstring question = chosen.filename().wstring() + L" already exists.\nDo you want to replace it?";
        // Scripting an overwrite takes two queued answers, the path and then IDYES. With nothing
        // left in the queue the box answers No.
        if (messageBox(request.owner, question, L"Confirm Save As", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            return false;
    }
    // The request is changed only here, so a false return leaves its name and filter index as they
    // were.
    request.fileName = path;
    request.filterIndex = filterIndex;
    return true;
}

void queueDialogAnswer(DialogAnswer answer) {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.answers.push_back(std::move(answer));
}

void clearDialogAnswers() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.answers.clear();
}

size_t pendingDialogAnswers() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.answers.size();
}

std::vector<DialogRecord> dialogLog() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.log;
}

void clearDialogLog() {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    s.log.clear();
}

void setDialogObserver(std::function<void(const DialogRecord&)> observer) {
    DialogState& s = state();
    std::lock_guard lock(s.mutex);
    // A dialog closing on another thread may still call the previous observer once, because
    // record() runs its own copy outside the lock.
    s.observer = std::move(observer);
}

}  // namespace quorin::ui
