/*
 * Keeps windows and controls as plain records in one process-wide registry, keyed by handle and
 * guarded by one mutex. Public calls look a record up under the lock, change or copy it, and
 * release the lock before sending messages, because window procedures call back into these same
 * functions. After a message has been sent, the window may be gone, so code that still needs it
 * looks it up again. Painting runs from a pending flag through WM_PAINT and PaintScope to a stored
 * picture. Simulated user actions change a control's state first and then notify its parent.
 */
#include "sdk/ui/window.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "sdk/ui/main_loop.h"
#include "sdk/ui/ui_internal.h"

namespace quorin::ui {

namespace {

enum class Kind { TopLevel, Custom, PushButton, CheckBox, RadioButton, ComboBox, Static, Trackbar };

// One record serves top-level windows and controls alike, so a field such as items or trackMin has
// meaning for some kinds only. Records are read and written under the registry's mutex.
struct WindowData {
    Hwnd handle = nullptr;
    std::wstring className;
    Kind kind = Kind::TopLevel;
    WndProc procedure = nullptr;  // null for the built-in controls
    uint32_t classStyle = 0;
    bool classBackground = false;
    std::wstring text;
    uint32_t style = 0;
    Hwnd parent = nullptr;  // a control's window
    Hwnd owner = nullptr;   // a top-level window's owner
    int controlId = 0;
    void* module = nullptr;
    Rect rect;
    // The window's own flag. Whether it can really be seen also depends on its parents, which
    // visibleLocked follows.
    bool visible = false;
    bool enabled = true;
    bool checked = false;
    std::vector<std::wstring> items;
    // An index into items, or -1 when nothing is selected.
    int selection = -1;
    // trackMin <= trackPosition <= trackMax holds at all times: the range and position setters
    // clamp to keep it.
    int trackMin = 0, trackMax = 100, trackPosition = 0;
    Font font = 0;
    // Set by invalidate or by the first showing, and cleared before WM_PAINT goes out, so an
    // invalidate made during the paint asks for another one.
    bool paintPending = false;
    bool erasePending = false;
    Canvas picture;
    DrawingContext colours;
    // In creation order, which decides the radio button groups and which control dlgItem finds
    // first. It holds live handles only, since creating and destroying a window update it under
    // the same lock as the windows map.
    std::vector<Hwnd> children;
};

// The mutex guards every other member and is not recursive: code holding it must not call
// dispatch, isWindow or another function that locks it again.
struct Registry {
    std::mutex mutex;
    std::map<Hwnd, std::unique_ptr<WindowData>> windows;
    std::vector<Hwnd> topLevelOrder;
    std::map<std::wstring, WindowClass> classes;
    // Handles are numbers counted up in steps of 4 (0x10000, 0x10004, ...), not addresses of
    // records. A stale handle therefore fails the lookup instead of reaching a newer window.
    uintptr_t nextId = 0x10000;
    Hwnd active = nullptr;
    Hwnd capture = nullptr;
    Size screen{1920, 1080};
};

// Never destroyed: other threads may still ask while the process ends.
Registry& registry() {
    // Initialising a function-local static is thread-safe, so the first calls may come from
    // several threads at once.
    static Registry* const instance = new Registry;
    return *instance;
}

constexpr Font kStockGuiFont = 17;

// The caller holds the lock. The pointer is good only until the lock is released, because
// destroyWindow may then delete the record.
WindowData* find(Registry& r, Hwnd window) {
    const auto found = r.windows.find(window);
    return found == r.windows.end() ? nullptr : found->second.get();
}

// The low four bits of a button's style choose its type, and any type other than the two automatic
// ones becomes a push button. A name that is no built-in class yields Custom, for which
// createWindow requires a registered class.
Kind controlKind(const std::wstring& className, uint32_t style) {
    if (className == kButtonClass) {
        if ((style & 0xF) == BS_AUTOCHECKBOX) return Kind::CheckBox;
        return (style & 0xF) == BS_AUTORADIOBUTTON ? Kind::RadioButton : Kind::PushButton;
    }
    if (className == kComboBoxClass) return Kind::ComboBox;
    if (className == kStaticClass) return Kind::Static;
    if (className == kTrackbarClass) return Kind::Trackbar;
    return Kind::Custom;
}

// Walks from the window up through its parents and stops at the first hidden one. Owners are not
// followed, so an owned window can be visible while its owner is hidden.
bool visibleLocked(Registry& r, const WindowData* data) {
    for (; data; data = data->parent ? find(r, data->parent) : nullptr)
        if (!data->visible) return false;
    return true;
}

// Lets the parent choose a static control's colours.
void askStaticColours(Hwnd control) {
    // The parent is copied out in a first locked step, asked without the lock, and the answer
    // stored in a second locked step.
    Hwnd parent;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, control);
        if (!data || data->kind != Kind::Static) return;
        parent = data->parent;
    }
    // The parent's procedure receives a pointer to this local context and fills it in during the
    // call. The pointer is invalid once this function returns.
    DrawingContext context;
    detail::dispatch(parent, WM_CTLCOLORSTATIC, WParam(&context), LParam(control));
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Looked up again because the parent's procedure may have destroyed the control.
    if (WindowData* data = find(r, control)) data->colours = context;
}

// A null window leaves nothing active.
void activate(Hwnd window) {
    Hwnd previous;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // Activating the active window sends no messages. As r.active changes before any message
        // goes out, a handler that activates the same window again also ends here.
        if (r.active == window) return;
        previous = r.active;
        r.active = window;
    }
    if (previous) detail::dispatch(previous, WM_ACTIVATE, WA_INACTIVE, LParam(window));
    if (window) detail::dispatch(window, WM_ACTIVATE, WA_ACTIVE, LParam(previous));
}

// An auto radio button a person clicked: it is checked and the other radio buttons of its group
// are not. A group runs from a control with WS_GROUP (or the first control) to the next one.
void checkRadioButton(Registry& r, WindowData& button) {
    // With siblings A (WS_GROUP), B, C (WS_GROUP), D, a click on B walks back to A and stops ahead
    // of C, so only A and B are touched. The lookups in the walks need no null check because
    // children lists live handles only. The caller holds the lock.
    WindowData* parent = find(r, button.parent);
    if (!parent) return;
    const std::vector<Hwnd>& siblings = parent->children;
    const auto at = std::find(siblings.begin(), siblings.end(), button.handle);
    if (at == siblings.end()) return;
    auto first = at;
    while (first != siblings.begin() && !(find(r, *first)->style & WS_GROUP)) --first;
    auto end = at + 1;
    while (end != siblings.end() && !(find(r, *end)->style & WS_GROUP)) ++end;
    for (auto it = first; it != end; ++it)
        if (WindowData* other = find(r, *it); other->kind == Kind::RadioButton) other->checked = other == &button;
}

// A control the user can reach: it exists, its window and it are visible, and it is enabled.
WindowData* reachableControl(Registry& r, Hwnd control, std::initializer_list<Kind> kinds) {
    WindowData* data = find(r, control);
    if (!data || !data->enabled || !visibleLocked(r, data)) return nullptr;
    if (std::find(kinds.begin(), kinds.end(), data->kind) == kinds.end()) return nullptr;
    return data;
}

}  // namespace

namespace detail {

// An empty result means the window does not exist, which callers can tell apart from a procedure
// that answered 0.
std::optional<LResult> dispatch(Hwnd window, unsigned message, WParam w, LParam l) {
    WndProc procedure;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        if (!data) return std::nullopt;
        if (!data->procedure) {
            // The built-in controls keep their font; everything else they ignore.
            if (message == WM_SETFONT) data->font = Font(w);
            return LResult(0);
        }
        // The pointer is copied out so that the procedure runs without the lock. Calling it under
        // the lock would deadlock as soon as it used a function such as windowText.
        procedure = data->procedure;
    }
    return procedure(window, message, w, l);
}

// Takes each pending paint exactly once, in creation order. A hidden window keeps its flag, so its
// paint is still due when it is shown.
std::vector<Hwnd> takeWindowsToPaint() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<Hwnd> result;
    for (Hwnd window : r.topLevelOrder) {
        WindowData* data = find(r, window);
        if (data && data->paintPending && data->visible) {
            data->paintPending = false;
            result.push_back(window);
        }
    }
    return result;
}

}  // namespace detail

bool registerClass(const WindowClass& windowClass) {
    if (!windowClass.procedure || windowClass.name.empty()) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // emplace leaves an existing entry alone and reports false, which is how the first
    // registration wins.
    return r.classes.emplace(windowClass.name, windowClass).second;
}

bool isClassRegistered(const std::wstring& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.classes.count(name) > 0;
}

bool unregisterClass(const std::wstring& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Each window holds its own copy of the class's procedure pointer. Dropping the class while
    // one exists would let the module unload with that pointer still in use.
    for (const auto& [handle, data] : r.windows)
        if (data->className == name) return false;
    return r.classes.erase(name) > 0;
}

Hwnd createWindow(const std::wstring& windowClassName, const std::wstring& text, uint32_t style, int x, int y,
                  int width, int height, Hwnd parent, int controlId, void* module, void* createParam) {
    if (!isMainThread()) return nullptr;
    Hwnd handle;
    bool child = (style & WS_CHILD) != 0;
    bool hasProcedure;
    {
        Registry& r = registry();
        // All checks and the insertion happen under one lock, so other threads see either no
        // window or a complete one.
        std::lock_guard lock(r.mutex);
        if (parent && !find(r, parent)) return nullptr;
        if (child && !parent) return nullptr;
        auto data = std::make_unique<WindowData>();
        data->className = windowClassName;
        // Without WS_CHILD the kind is TopLevel whatever the class name, so a built-in control
        // class name works here only if it has also been registered.
        data->kind = child ? controlKind(windowClassName, style) : Kind::TopLevel;
        if (data->kind == Kind::TopLevel || data->kind == Kind::Custom) {
            const auto registered = r.classes.find(windowClassName);
            if (registered == r.classes.end()) return nullptr;
            data->procedure = registered->second.procedure;
            data->classStyle = registered->second.style;
            data->classBackground = registered->second.backgroundBrush;
        }
        handle = reinterpret_cast<Hwnd>(r.nextId);
        r.nextId += 4;
        data->handle = handle;
        data->text = text;
        data->style = style;
        (child ? data->parent : data->owner) = parent;
        data->controlId = child ? controlId : 0;
        data->module = module;
        if (!child) {
            // The default position becomes the screen's origin, for top-level windows only; a
            // control's coordinates are taken as given.
            if (x == CW_USEDEFAULT) x = 0;
            if (y == CW_USEDEFAULT) y = 0;
        }
        // A negative size counts as 0. For example, x = 10 with width 300 gives right = 310, and
        // with width -5 gives right = 10.
        data->rect = Rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        data->visible = (style & WS_VISIBLE) != 0;
        // Read now because data is moved into the map below.
        hasProcedure = data->procedure != nullptr;
        if (child) find(r, parent)->children.push_back(handle);
        else r.topLevelOrder.push_back(handle);
        r.windows.emplace(handle, std::move(data));
    }
    if (hasProcedure) {
        // The window is already registered, so its procedure can use the handle and create
        // controls during WM_CREATE. An empty answer, when the window has vanished, is treated
        // like a refusal.
        if (detail::dispatch(handle, WM_CREATE, 0, LParam(createParam)).value_or(-1) == -1) {
            destroyWindow(handle);
            return nullptr;
        }
        if (!child) detail::dispatch(handle, WM_SIZE, 0, makeLParam(std::max(width, 0), std::max(height, 0)));
    }
    // The procedure may have destroyed the window while handling WM_CREATE or WM_SIZE.
    if (!isWindow(handle)) return nullptr;
    askStaticColours(handle);
    return handle;
}

bool destroyWindow(Hwnd window) {
    if (!isMainThread() || !isWindow(window)) return false;
    // Sent while the record, the controls and the owned windows still exist, so the procedure can
    // read their state for the last time.
    detail::dispatch(window, WM_DESTROY, 0, 0);
    std::vector<Hwnd> dependants;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        if (!data) return true;  // its WM_DESTROY destroyed it already
        // A copy is needed: each destroyed control removes itself from children, and the map
        // changes as well, so neither may be iterated during the recursion.
        dependants = data->children;
        for (const auto& [handle, other] : r.windows)
            if (other->owner == window) dependants.push_back(handle);
    }
    // A dependant that a handler has destroyed in the meantime fails the isWindow check at the top
    // and is skipped.
    for (Hwnd dependant : dependants) destroyWindow(dependant);
    Hwnd owner = nullptr;
    bool wasActive = false;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        // The dependants' handlers ran without the lock and may have destroyed this window too.
        if (!data) return true;
        owner = data->owner;
        if (data->parent)
            if (WindowData* parent = find(r, data->parent)) std::erase(parent->children, window);
        std::erase(r.topLevelOrder, window);
        if (r.capture == window) r.capture = nullptr;
        wasActive = r.active == window;
        // Cleared before activate(owner) below, which would otherwise send WM_ACTIVATE to a window
        // that is gone.
        if (wasActive) r.active = nullptr;
        r.windows.erase(window);
    }
    detail::forgetWindow(window);
    if (wasActive && owner && isWindow(owner)) activate(owner);
    return true;
}

bool isWindow(Hwnd window) {
    if (!window) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return find(r, window) != nullptr;
}

Hwnd findWindow(const std::wstring& windowClassName, const std::wstring* title) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (Hwnd window : r.topLevelOrder) {
        const WindowData* data = find(r, window);
        // A null title matches any title. When several windows match, the one created first is
        // returned.
        if (data->className == windowClassName && (!title || data->text == *title)) return window;
    }
    return nullptr;
}

std::vector<Hwnd> topLevelWindows() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.topLevelOrder;
}

LResult defWindowProc(Hwnd window, unsigned message, WParam w, LParam l) {
    switch (message) {
    case WM_CLOSE: destroyWindow(window); return 0;
    case WM_PAINT: {
        // The scope's constructor does the work, sending WM_ERASEBKGND if an erase is due. Nothing
        // is presented, so the picture is otherwise kept.
        PaintScope paint(window);
        return 0;
    }
    case WM_ERASEBKGND: {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        if (!data || !data->classBackground) return 0;
        // A new canvas of the current size replaces the old picture, so nothing drawn at an
        // earlier size remains.
        data->picture = Canvas(data->rect.width(), data->rect.height());
        data->picture.fill(Rgb{240, 240, 240});
        return 1;
    }
    default: return 0;
    }
}

namespace {

// A field of the window read under the registry's lock, or the fallback for no window.
template <typename T, typename Get>
T readWindow(Hwnd window, T fallback, Get&& get) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const WindowData* data = find(r, window);
    // The value is copied while the lock is held, so the caller gets a snapshot that later changes
    // do not touch. The getter must not call a function that takes the lock.
    return data ? T(get(*data)) : fallback;
}

}  // namespace

std::wstring className(Hwnd window) {
    return readWindow(window, std::wstring(), [](const WindowData& d) { return d.className; });
}
uint32_t windowStyle(Hwnd window) {
    return readWindow(window, 0u, [](const WindowData& d) { return d.style; });
}
std::wstring windowText(Hwnd window) {
    return readWindow(window, std::wstring(), [](const WindowData& d) { return d.text; });
}
Hwnd parentWindow(Hwnd window) {
    return readWindow(window, Hwnd(nullptr), [](const WindowData& d) { return d.parent; });
}
Hwnd ownerWindow(Hwnd window) {
    return readWindow(window, Hwnd(nullptr), [](const WindowData& d) { return d.owner; });
}
int controlId(Hwnd control) {
    return readWindow(control, 0, [](const WindowData& d) { return d.controlId; });
}
std::vector<Hwnd> childWindows(Hwnd parent) {
    return readWindow(parent, std::vector<Hwnd>(), [](const WindowData& d) { return d.children; });
}
Rect windowRect(Hwnd window) {
    return readWindow(window, Rect(), [](const WindowData& d) { return d.rect; });
}
Size clientSize(Hwnd window) {
    return readWindow(window, Size(), [](const WindowData& d) { return (Size{d.rect.width(), d.rect.height()}); });
}
bool isWindowEnabled(Hwnd window) {
    return readWindow(window, false, [](const WindowData& d) { return d.enabled; });
}
bool paintPending(Hwnd window) {
    return readWindow(window, false, [](const WindowData& d) { return d.paintPending; });
}
Font windowFont(Hwnd window) {
    return readWindow(window, Font(0), [](const WindowData& d) { return d.font; });
}
bool isChecked(Hwnd button) {
    return readWindow(button, false, [](const WindowData& d) { return d.checked; });
}
int comboSelection(Hwnd combo) {
    return readWindow(combo, -1, [](const WindowData& d) { return d.selection; });
}
std::vector<std::wstring> comboItems(Hwnd combo) {
    return readWindow(combo, std::vector<std::wstring>(), [](const WindowData& d) { return d.items; });
}
int trackbarPosition(Hwnd trackbar) {
    return readWindow(trackbar, 0, [](const WindowData& d) { return d.trackPosition; });
}
std::pair<int, int> trackbarRange(Hwnd trackbar) {
    return readWindow(trackbar, std::make_pair(0, 0),
                      [](const WindowData& d) { return std::make_pair(d.trackMin, d.trackMax); });
}
DrawingContext staticColours(Hwnd control) {
    return readWindow(control, DrawingContext(), [](const WindowData& d) { return d.colours; });
}
Canvas windowPicture(Hwnd window) {
    return readWindow(window, Canvas(), [](const WindowData& d) { return d.picture; });
}

Hwnd dlgItem(Hwnd parent, int id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const WindowData* data = find(r, parent);
    if (!data) return nullptr;
    // Looks at direct children only. If ids repeat, the control created first wins.
    for (Hwnd child : data->children)
        if (find(r, child)->controlId == id) return child;
    return nullptr;
}

bool setWindowText(Hwnd window, const std::wstring& text) {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        if (!data) return false;
        data->text = text;
    }
    // The text changes at once on any thread, but the parent's procedure must run on the main
    // thread, so the colour question is deferred from elsewhere. The handle is captured by value
    // and looked up again later, so a control destroyed by then does no harm.
    if (isMainThread()) askStaticColours(window);
    else deferToMain([window] { askStaticColours(window); });
    return true;
}

bool moveWindow(Hwnd window, int x, int y, int width, int height, bool repaint) {
    bool resized, redrawClass, topLevel;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        if (!data) return false;
        width = std::max(width, 0);
        height = std::max(height, 0);
        // Compared before the rectangle is overwritten. A window that only changes position gets
        // no WM_SIZE, and is repainted only if the caller asked for it.
        resized = data->rect.width() != width || data->rect.height() != height;
        data->rect = Rect{x, y, x + width, y + height};
        redrawClass = (data->classStyle & (CS_HREDRAW | CS_VREDRAW)) != 0;
        topLevel = data->kind == Kind::TopLevel;
    }
    // Off the main thread the new size is stored without a WM_SIZE, because procedures run on the
    // main thread.
    if (resized && isMainThread()) detail::dispatch(window, WM_SIZE, 0, makeLParam(width, height));
    if (topLevel && (repaint || (resized && redrawClass))) invalidate(window, true);
    return true;
}

Size screenSize() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.screen;
}

void setScreenSize(Size size) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.screen = size;
}

bool showWindow(Hwnd window, int command) {
    bool wasVisible, topLevel;
    Hwnd owner;
    bool wasActive;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        if (!data) return false;
        wasVisible = data->visible;
        data->visible = command != SW_HIDE;
        topLevel = data->kind == Kind::TopLevel;
        // Only the change from hidden to visible asks for a full paint. Showing a window that is
        // already visible adds none.
        if (data->visible && !wasVisible && topLevel) data->paintPending = data->erasePending = true;
        owner = data->owner;
        wasActive = r.active == window;
    }
    if (topLevel && isMainThread()) {
        // Hiding the active window passes activation to its owner if that is visible, and
        // otherwise to nobody. Hiding an inactive window leaves activation alone.
        if (command == SW_SHOWNORMAL || command == SW_SHOW) activate(window);
        else if (command == SW_HIDE && wasActive) activate(owner && isWindowVisible(owner) ? owner : nullptr);
    }
    detail::wake();
    return wasVisible;
}

bool isWindowVisible(Hwnd window) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const WindowData* data = find(r, window);
    return data && visibleLocked(r, data);
}

bool setForegroundWindow(Hwnd window) {
    // Only a control has a parent, so the last test refuses controls; just top-level windows can
    // become active.
    if (!isMainThread() || !isWindow(window) || parentWindow(window)) return false;
    activate(window);
    return true;
}

Hwnd activeWindow() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.active;
}

bool enableWindow(Hwnd window, bool enable) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    WindowData* data = find(r, window);
    if (!data) return false;
    const bool wasDisabled = !data->enabled;
    data->enabled = enable;
    // False can mean either that the window was enabled or that it does not exist.
    return wasDisabled;
}

bool invalidate(Hwnd window, bool erase) {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        if (!data) return false;
        data->paintPending = true;
        // An erase request sticks: invalidate(w, true) followed by invalidate(w, false) still
        // erases at the next paint.
        data->erasePending = data->erasePending || erase;
    }
    detail::wake();
    return true;
}

bool updateWindow(Hwnd window) {
    if (!isMainThread()) return false;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        if (!data) return false;
        // True here means only that the window exists. A hidden window keeps its pending paint for
        // later.
        if (!data->paintPending || !visibleLocked(r, data)) return true;
        // Cleared before the message so that the main loop does not paint the same request again.
        data->paintPending = false;
    }
    detail::dispatch(window, WM_PAINT, 0, 0);
    return true;
}

// Fixes the size for the whole paint and takes over the erase request. The pending flag is not
// touched here, as updateWindow and takeWindowsToPaint clear it before the message.
PaintScope::PaintScope(Hwnd window) : window_(window) {
    bool erase = false;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        if (!data) return;
        size_ = Size{data->rect.width(), data->rect.height()};
        erase = data->erasePending;
        data->erasePending = false;
    }
    // Sent after the lock is released, since defWindowProc locks the registry to fill the
    // background.
    if (erase) detail::dispatch(window, WM_ERASEBKGND, 0, 0);
}

PaintScope::~PaintScope() = default;

void PaintScope::present(const Canvas& canvas) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    WindowData* data = find(r, window_);
    if (!data) return;
    // The stored picture ends up with the size taken when the paint began, whatever the canvas
    // measures. With a 300 x 200 window, a 300 x 150 canvas is drawn at the top left of a fresh
    // 300 x 200 one.
    if (canvas.width() == size_.width && canvas.height() == size_.height) {
        data->picture = canvas;
    } else {
        data->picture = Canvas(size_.width, size_.height);
        data->picture.draw(canvas, 0, 0);
    }
}

bool writeWindowPng(Hwnd window, const std::string& path) {
    if (!isWindow(window)) return false;
    // Works on a copy, so the file is written without holding up other threads at the lock.
    return windowPicture(window).writePng(path);
}

Font stockGuiFont() { return kStockGuiFont; }

bool setFont(Hwnd window, Font font) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    WindowData* data = find(r, window);
    if (!data) return false;
    data->font = font;
    return true;
}

Hwnd setCapture(Hwnd window) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const Hwnd previous = r.capture;
    // An unknown or null handle leaves the present capture as it is; releaseCapture is the way to
    // end it.
    if (find(r, window)) r.capture = window;
    return previous;
}

bool releaseCapture() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.capture = nullptr;
    return true;
}

Hwnd captureWindow() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.capture;
}

namespace {

// Runs change under the lock, and only if the control exists and is of one of the given kinds. The
// change must therefore not send messages or call a function that locks the registry. Its result
// becomes the caller's.
template <typename Change>
bool changeControl(Hwnd control, std::initializer_list<Kind> kinds, Change&& change) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    WindowData* data = find(r, control);
    if (!data || std::find(kinds.begin(), kinds.end(), data->kind) == kinds.end()) return false;
    return change(*data);
}

}  // namespace

bool setCheck(Hwnd button, bool checked) {
    return changeControl(button, {Kind::CheckBox, Kind::RadioButton, Kind::PushButton}, [&](WindowData& d) {
        // Sets this one button only. Unlike a click, it does not uncheck the other radio buttons
        // of the group.
        d.checked = checked;
        return true;
    });
}

bool comboReset(Hwnd combo) {
    return changeControl(combo, {Kind::ComboBox}, [](WindowData& d) {
        d.items.clear();
        d.selection = -1;
        return true;
    });
}

int comboAdd(Hwnd combo, const std::wstring& item) {
    int index = -1;
    changeControl(combo, {Kind::ComboBox}, [&](WindowData& d) {
        d.items.push_back(item);
        index = int(d.items.size()) - 1;
        return true;
    });
    return index;
}

bool comboSetSelection(Hwnd combo, int index) {
    return changeControl(combo, {Kind::ComboBox}, [&](WindowData& d) {
        // With three items, -1 to 2 are accepted. An index such as 3 clears the selection as well
        // as answering false.
        if (index < -1 || index >= int(d.items.size())) {
            d.selection = -1;
            return false;
        }
        d.selection = index;
        return true;
    });
}

bool trackbarSetRange(Hwnd trackbar, int minimum, int maximum, bool) {
    return changeControl(trackbar, {Kind::Trackbar}, [&](WindowData& d) {
        d.trackMin = minimum;
        // std::clamp is undefined when its lower bound exceeds the upper one, so a reversed range
        // collapses: 10 to 5 becomes 10 to 10. A position of 80 moves to 50 when the range becomes
        // 0 to 50.
        d.trackMax = std::max(minimum, maximum);
        d.trackPosition = std::clamp(d.trackPosition, d.trackMin, d.trackMax);
        return true;
    });
}

bool trackbarSetPosition(Hwnd trackbar, int position, bool) {
    return changeControl(trackbar, {Kind::Trackbar}, [&](WindowData& d) {
        d.trackPosition = std::clamp(position, d.trackMin, d.trackMax);
        return true;
    });
}

bool clickButton(Hwnd button) {
    if (!isMainThread()) return false;
    Hwnd parent;
    int id;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = reachableControl(r, button, {Kind::PushButton, Kind::CheckBox, Kind::RadioButton});
        if (!data) return false;
        // The state changes before the parent is told, so a WM_COMMAND handler that calls
        // isChecked sees the new value.
        if (data->kind == Kind::CheckBox) data->checked = !data->checked;
        if (data->kind == Kind::RadioButton) checkRadioButton(r, *data);
        parent = data->parent;
        id = data->controlId;
    }
    detail::dispatch(parent, WM_COMMAND, makeWParam(unsigned(id), BN_CLICKED), LParam(button));
    return true;
}

bool chooseComboItem(Hwnd combo, int index) {
    if (!isMainThread()) return false;
    Hwnd parent;
    int id;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = reachableControl(r, combo, {Kind::ComboBox});
        // Unlike comboSetSelection, -1 is refused here, and a refused index leaves the selection
        // unchanged. Choosing the item already selected notifies the parent again.
        if (!data || index < 0 || index >= int(data->items.size())) return false;
        data->selection = index;
        parent = data->parent;
        id = data->controlId;
    }
    detail::dispatch(parent, WM_COMMAND, makeWParam(unsigned(id), CBN_SELCHANGE), LParam(combo));
    return true;
}

bool dragTrackbar(Hwnd trackbar, int position) {
    if (!isMainThread()) return false;
    Hwnd parent;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = reachableControl(r, trackbar, {Kind::Trackbar});
        if (!data) return false;
        data->trackPosition = std::clamp(position, data->trackMin, data->trackMax);
        // The message carries the clamped position: dragging to 130 in a range of 0 to 100 stores
        // and reports 100.
        position = data->trackPosition;
        parent = data->parent;
    }
    detail::dispatch(parent, WM_HSCROLL, makeWParam(TB_THUMBPOSITION, unsigned(position)), LParam(trackbar));
    return true;
}

bool mouseInput(Hwnd window, unsigned message, int x, int y) {
    if (!isMainThread()) return false;
    Hwnd target;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        WindowData* data = find(r, window);
        if (!data) return false;
        target = r.capture ? r.capture : window;
        WindowData* targetData = find(r, target);
        // Only a window receiving its own input has to be enabled and visible. A capturing window
        // gets the message regardless of either window's state.
        if (target == window && (!data->enabled || !visibleLocked(r, data))) return false;
        // For example, x = 10 in a window at left 500 becomes 10 + 500 - 200 = 310 for a capturing
        // window at left 200. Both rectangles must be measured from the same origin for this to
        // hold.
        if (target != window && targetData) {
            // The point moves into the capturing window's client coordinates.
            x += data->rect.left - targetData->rect.left;
            y += data->rect.top - targetData->rect.top;
        }
    }
    // False if the target no longer exists. The procedure's own answer is not passed on.
    return detail::dispatch(target, message, 0, makeLParam(x, y)).has_value();
}

namespace {
// Atomic because it lies outside the registry and its mutex; exchange swaps the shape and returns
// the old one in a single step.
std::atomic<Cursor> g_cursor{Cursor::Arrow};
}  // namespace

Cursor setCursor(Cursor cursor) { return g_cursor.exchange(cursor); }

Cursor currentCursor() { return g_cursor.load(); }

bool closeByUser(Hwnd window) {
    if (!isMainThread() || !isWindow(window)) return false;
    // The procedure decides what closing means: defWindowProc destroys the window, while another
    // handler may keep it. True says only that the message was sent.
    detail::dispatch(window, WM_CLOSE, 0, 0);
    return true;
}

}  // namespace quorin::ui
