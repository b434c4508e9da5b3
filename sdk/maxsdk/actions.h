#pragma once

// The host's action system: commands a plug-in publishes in tables, which the host shows in its
// menus, toolbars and shortcut editor, asks whether they are enabled and executes.

#include <memory>
#include <vector>

#include "sdk/maxsdk/max_types.h"

using ActionTableId = DWORD;
using ActionContextId = DWORD;

class ActionItem {
public:
    virtual ~ActionItem();
    virtual int GetId() = 0;
    // True when the action ran.
    virtual BOOL ExecuteAction() = 0;
    virtual void GetButtonText(MSTR& text) = 0;
    virtual void GetMenuText(MSTR& text) = 0;
    virtual void GetDescriptionText(MSTR& text) = 0;
    virtual void GetCategoryText(MSTR& text) = 0;
    virtual BOOL IsChecked() = 0;
    virtual BOOL IsItemVisible() = 0;
    virtual BOOL IsEnabled() = 0;
    virtual void DeleteThis() = 0;
};

// A table of actions; it owns its items and ends them with DeleteThis.
class ActionTable {
public:
    ActionTable(ActionTableId id, ActionContextId contextId, const MSTR& name);
    virtual ~ActionTable();
    ActionTable(const ActionTable&) = delete;
    ActionTable& operator=(const ActionTable&) = delete;

    ActionTableId GetId() const { return id_; }
    ActionContextId GetContextId() const { return contextId_; }
    const MSTR& GetName() const { return name_; }
    void AppendOperation(ActionItem* item);
    int Count() const { return int(items_.size()); }
    ActionItem* operator[](int index) const;
    // The item with that command id; null when the table has none.
    ActionItem* GetAction(int commandId) const;

private:
    ActionTableId id_;
    ActionContextId contextId_;
    MSTR name_;
    std::vector<ActionItem*> items_;
};

// What a table's activation hands the host; it lives as long as the table is active.
class ActionCallback {
public:
    virtual ~ActionCallback();
    virtual BOOL ExecuteAction(int id) { return FALSE; }
};

class IActionManager {
public:
    virtual ~IActionManager();
    // The host takes the table and keeps it for its session; false when it refuses it.
    virtual BOOL RegisterActionTable(ActionTable* table) = 0;
    virtual int NumActionTables() = 0;
    virtual ActionTable* GetTable(int index) = 0;
    // The registered table with that id; null when none.
    virtual ActionTable* FindTable(ActionTableId id) = 0;
    virtual BOOL ActivateActionTable(ActionCallback* callback, ActionTableId id) = 0;
};
