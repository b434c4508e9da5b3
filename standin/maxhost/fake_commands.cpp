/*
 * Keeps registrations in plain lists and answers later calls by searching them. Notifications and
 * the script runner guard their lists with a mutex and release it before they call procedures or
 * the render callback. Menus form a tree in which a sub-menu entry owns its menu, and every
 * insertion goes through one id check. A script is recorded first, then shows the toolbar, starts
 * a render or is read as a definition; the toolbar works only after definitions have supplied both
 * its function and its rollout.
 */
#include "standin/maxhost/fake_commands.h"

#include <algorithm>
#include <cwctype>

namespace quorin::maxhost {

int FakeNotifications::registerProc(NOTIFYPROC proc, void* param, int code) {
    if (!proc) return 0;
    std::lock_guard lock(mutex_);
    // Duplicates are kept: a procedure registered twice for a code is called twice per broadcast
    // and needs two removals.
    entries_.push_back({proc, param, code});
    return 1;
}

int FakeNotifications::unregisterProc(NOTIFYPROC proc, void* param, int code) {
    std::lock_guard lock(mutex_);
    // Procedure, parameter and code must all match, and one call takes back a single registration,
    // the oldest of equal ones.
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.proc == proc && e.param == param && e.code == code;
    });
    if (found == entries_.end()) return 0;
    entries_.erase(found);
    unregistered_.push_back(code);
    return 1;
}

void FakeNotifications::broadcast(int code, void* callParam) {
    // The calls run on a copy with the mutex free, so a procedure may register or unregister from
    // inside its own call. One removed during the broadcast is still called this time; one added
    // waits for the next.
    std::vector<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        entries = entries_;
    }
    for (const Entry& e : entries) {
        if (e.code != code) continue;
        // Made anew for each procedure, so a change one makes to the struct does not reach the
        // next.
        NotifyInfo info{code, callParam};
        e.proc(e.param, &info);
    }
}

int FakeNotifications::count(int code) const {
    std::lock_guard lock(mutex_);
    return int(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.code == code; }));
}

std::vector<int> FakeNotifications::unregistered() const {
    std::lock_guard lock(mutex_);
    return unregistered_;
}

BOOL FakeActionManager::RegisterActionTable(ActionTable* table) {
    // A refused table stays with the caller; an accepted one is owned here and deleted by clear()
    // or with the manager.
    if (!table || FindTable(table->GetId())) return FALSE;
    tables_.emplace_back(table);
    return TRUE;
}

ActionTable* FakeActionManager::GetTable(int index) {
    return index >= 0 && index < NumActionTables() ? tables_[size_t(index)].get() : nullptr;
}

ActionTable* FakeActionManager::FindTable(ActionTableId id) {
    for (const auto& table : tables_)
        if (table->GetId() == id) return table.get();
    return nullptr;
}

BOOL FakeActionManager::ActivateActionTable(ActionCallback* callback, ActionTableId id) {
    if (!FindTable(id)) return FALSE;
    // An earlier activation goes first, so a table has at most one callback and the latest wins.
    std::erase_if(active_, [&](const auto& entry) { return entry.first == id; });
    active_.emplace_back(id, callback);
    return TRUE;
}

ActionCallback* FakeActionManager::activeCallback(ActionTableId id) const {
    for (const auto& [table, callback] : active_)
        if (table == id) return callback;
    return nullptr;
}

void FakeActionManager::clear() {
    active_.clear();
    tables_.clear();
}

// Searches this menu and everything below it; the ids of parent or sibling menus are not seen from
// here.
bool FakeMenu::idInUse(const std::wstring& id) const {
    for (const Entry& e : entries_)
        if (e.id == id || (e.subMenu && e.subMenu->idInUse(id))) return true;
    return false;
}

bool FakeMenu::place(Entry entry, const std::wstring& beforeId) {
    if (entry.id.empty() || idInUse(entry.id)) return false;
    // Where a position names no entry of this menu, the entry goes at the end.
    const auto before = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return !beforeId.empty() && e.id == beforeId; });
    entries_.insert(before, std::move(entry));
    return true;
}

MaxSDK::CUI::IMenu* FakeMenu::CreateSubMenu(const MSTR& id, const MSTR& title, const MSTR& beforeId) {
    auto menu = std::make_unique<FakeMenu>();
    // Taken before ownership moves into the entry. It stays valid when the entry list grows,
    // because the menu itself lives on the heap; if place() refuses, the menu is destroyed and
    // null is returned.
    FakeMenu* made = menu.get();
    if (!place({Entry::Kind::SubMenu, id, title, 0, 0, std::move(menu)}, beforeId)) return nullptr;
    return made;
}

bool FakeMenu::CreateAction(const MSTR& id, ActionTableId tableId, int actionId, const MSTR& title,
                            const MSTR& beforeId) {
    return place({Entry::Kind::Action, id, title, tableId, actionId, nullptr}, beforeId);
}

bool FakeMenu::CreateSeparator(const MSTR& id, const MSTR& beforeId) {
    return place({Entry::Kind::Separator, id, L"", 0, 0, nullptr}, beforeId);
}

void FakeMenu::addHostEntry(const std::wstring& id, const std::wstring& title) {
    place({Entry::Kind::SubMenu, id, title, 0, 0, std::make_unique<FakeMenu>()}, L"");
}

// Looks only at this menu's own entries, not deeper, and the first of equal titles wins.
const FakeMenu* FakeMenu::subMenu(const std::wstring& title) const {
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::SubMenu && e.title == title) return e.subMenu.get();
    return nullptr;
}

namespace {

// The names a definition text gives with `keyword NAME` at the start of a line.
std::vector<std::wstring> definedNames(const std::wstring& script, const std::wstring& keyword) {
    std::vector<std::wstring> names;
    size_t lineStart = 0;
    while (lineStart < script.size()) {
        size_t lineEnd = script.find(L'\n', lineStart);
        if (lineEnd == std::wstring::npos) lineEnd = script.size();
        size_t at = lineStart;
        while (at < lineEnd && std::iswspace(script[at])) ++at;
        // The keyword must be followed by white space on the same line, so "fn" does not match
        // "fnord". From "fn area x = x*x" the name is "area", ended by the first character that is
        // neither alphanumeric nor an underscore.
        if (script.compare(at, keyword.size(), keyword) == 0 && at + keyword.size() < lineEnd &&
            std::iswspace(script[at + keyword.size()])) {
            at += keyword.size();
            while (at < lineEnd && std::iswspace(script[at])) ++at;
            const size_t nameStart = at;
            while (at < lineEnd && (std::iswalnum(script[at]) || script[at] == L'_')) ++at;
            if (at > nameStart) names.push_back(script.substr(nameStart, at - nameStart));
        }
        lineStart = lineEnd + 1;
    }
    return names;
}

// Strings closed (with MAXScript's backslash escapes), brackets and parentheses balanced.
bool wellFormed(const std::wstring& script) {
    // The brackets not yet closed, innermost last. A closing one must match the last, so "([)]"
    // fails at the ")" although the counts agree.
    std::wstring open;
    bool inString = false;
    for (size_t i = 0; i < script.size(); ++i) {
        const wchar_t c = script[i];
        if (inString) {
            // Steps over the escaped character, so an escaped quote does not end the string.
            if (c == L'\\') ++i;
            else if (c == L'"') inString = false;
            continue;
        }
        if (c == L'"') inString = true;
        else if (c == L'(' || c == L'[' || c == L'{') open.push_back(c);
        else if (c == L')' || c == L']' || c == L'}') {
            const wchar_t expected = c == L')' ? L'(' : c == L']' ? L'[' : L'{';
            if (open.empty() || open.back() != expected) return false;
            open.pop_back();
        }
    }
    return !inString && open.empty();
}

// Keeps the order of first appearance; defining a name again adds nothing.
void addNew(std::vector<std::wstring>& to, const std::vector<std::wstring>& names) {
    for (const std::wstring& name : names)
        if (std::find(to.begin(), to.end(), name) == to.end()) to.push_back(name);
}

}  // namespace

bool FakeMaxScript::run(const std::wstring& script) {
    std::function<bool()> quickRender;
    {
        std::lock_guard lock(mutex_);
        // Recorded before anything is tried, so texts that fail are listed too.
        scripts_.push_back(script);
        if (script == L"quorinShowToolbar()") return showToolbar();
        if (script != L"max quick render") return define(script);
        // Copied out so that the render runs with the mutex free; a script run from within the
        // render would otherwise block on it.
        quickRender = quickRender_;
    }
    return quickRender && quickRender();
}

void FakeMaxScript::setQuickRender(std::function<bool()> render) {
    std::lock_guard lock(mutex_);
    quickRender_ = std::move(render);
}

bool FakeMaxScript::defines(const std::wstring& name) const {
    std::lock_guard lock(mutex_);
    for (const auto* list : {&macroScripts_, &rollouts_, &functions_})
        if (std::find(list->begin(), list->end(), name) != list->end()) return true;
    return false;
}

// Called by run() with the mutex held, so it must not lock again; the same goes for showToolbar().
bool FakeMaxScript::define(const std::wstring& script) {
    const auto macros = definedNames(script, L"macroScript");
    const auto rollouts = definedNames(script, L"rollout");
    auto functions = definedNames(script, L"fn");
    addNew(functions, definedNames(script, L"function"));
    // Both checks come before the first list changes, so a refused text defines nothing at all.
    if (!wellFormed(script) || (macros.empty() && rollouts.empty() && functions.empty())) return false;
    addNew(macroScripts_, macros);
    addNew(rollouts_, rollouts);
    addNew(functions_, functions);
    return true;
}

bool FakeMaxScript::showToolbar() {
    // The function the plug-in's definition gives: its toolbar rollout goes (when shown) and
    // comes back as a new dialog bar docked at the top.
    static const std::wstring rollout = L"QuorinToolbarRollout";
    if (std::find(functions_.begin(), functions_.end(), L"quorinShowToolbar") == functions_.end() ||
        std::find(rollouts_.begin(), rollouts_.end(), rollout) == rollouts_.end())
        return false;
    // Two successful calls leave one toolbar in the list and a creation count of 2.
    std::erase_if(toolbars_, [&](const Toolbar& t) { return t.rollout == rollout; });
    toolbars_.push_back({rollout, true});
    ++toolbarsCreated_;
    return true;
}

}  // namespace quorin::maxhost
