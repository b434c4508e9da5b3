#pragma once

// The stand-in host's command machinery: the notification registry, the action manager and the
// menu manager record what a plug-in registers; the MAXScript runner understands only what the
// plug-in's own commands send (a macro-script definition, which it checks and then keeps as
// defined; "quorinShowToolbar()", which recreates and docks the toolbar; "max quick render",
// which it hands to whoever the host was given for final renders). Any other text fails.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/maxsdk/actions.h"
#include "sdk/maxsdk/cui_menus.h"
#include "sdk/maxsdk/notify.h"

namespace quorin::maxhost {

class FakeNotifications {
public:
    int registerProc(NOTIFYPROC proc, void* param, int code);
    int unregisterProc(NOTIFYPROC proc, void* param, int code);
    // Calls every procedure registered for the code (as registered when the broadcast starts).
    void broadcast(int code, void* callParam = nullptr);
    // How many registrations the code has.
    int count(int code) const;
    // The codes of the registrations taken back, in the order they went.
    std::vector<int> unregistered() const;

private:
    struct Entry {
        NOTIFYPROC proc;
        void* param;
        int code;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<int> unregistered_;
};

class FakeActionManager final : public IActionManager {
public:
    BOOL RegisterActionTable(ActionTable* table) override;
    int NumActionTables() override { return int(tables_.size()); }
    ActionTable* GetTable(int index) override;
    ActionTable* FindTable(ActionTableId id) override;
    BOOL ActivateActionTable(ActionCallback* callback, ActionTableId id) override;
    // The callback a table was activated with; null when it is not active.
    ActionCallback* activeCallback(ActionTableId id) const;
    // Ends the tables (before the module whose items they hold unloads).
    void clear();

private:
    std::vector<std::unique_ptr<ActionTable>> tables_;
    std::vector<std::pair<ActionTableId, ActionCallback*>> active_;
};

// One menu as the host shows it: its entries in order.
class FakeMenu final : public MaxSDK::CUI::IMenu {
public:
    struct Entry {
        enum class Kind { SubMenu, Action, Separator } kind;
        std::wstring id;
        std::wstring title;
        ActionTableId table = 0;
        int action = 0;
        std::unique_ptr<FakeMenu> subMenu;
    };

    IMenu* CreateSubMenu(const MSTR& id, const MSTR& title, const MSTR& beforeId = MSTR()) override;
    bool CreateAction(const MSTR& id, ActionTableId tableId, int actionId, const MSTR& title = MSTR(),
                      const MSTR& beforeId = MSTR()) override;
    bool CreateSeparator(const MSTR& id, const MSTR& beforeId = MSTR()) override;

    // An entry placed in the host's own menus (a position plug-ins can name).
    void addHostEntry(const std::wstring& id, const std::wstring& title);
    const std::vector<Entry>& entries() const { return entries_; }
    // The sub-menu with that title; null when none.
    const FakeMenu* subMenu(const std::wstring& title) const;

private:
    bool place(Entry entry, const std::wstring& beforeId);
    bool idInUse(const std::wstring& id) const;
    std::vector<Entry> entries_;
};

class FakeMenuManager final : public MaxSDK::CUI::IMenuManager {
public:
    MaxSDK::CUI::IMenu* GetMainMenuBar() override { return &mainMenuBar_; }
    FakeMenu& mainMenuBar() { return mainMenuBar_; }

private:
    FakeMenu mainMenuBar_;
};

// MAXScript as far as the host understands it.
class FakeMaxScript {
public:
    struct Toolbar {
        std::wstring rollout;
        bool docked = false;
    };

    // Runs the text; true when it ran.
    bool run(const std::wstring& script);
    // What "max quick render" does; none: it fails.
    void setQuickRender(std::function<bool()> render);

    const std::vector<std::wstring>& scriptsRun() const { return scripts_; }
    // The macro scripts, rollouts and global functions a definition gave the host.
    const std::vector<std::wstring>& macroScripts() const { return macroScripts_; }
    bool defines(const std::wstring& name) const;
    const std::vector<Toolbar>& toolbars() const { return toolbars_; }
    int toolbarsCreated() const { return toolbarsCreated_; }

private:
    bool define(const std::wstring& script);
    bool showToolbar();

    mutable std::mutex mutex_;
    std::vector<std::wstring> scripts_;
    std::vector<std::wstring> macroScripts_;
    std::vector<std::wstring> rollouts_;
    std::vector<std::wstring> functions_;
    std::vector<Toolbar> toolbars_;
    int toolbarsCreated_ = 0;
    std::function<bool()> quickRender_;
};

}  // namespace quorin::maxhost
