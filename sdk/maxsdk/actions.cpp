/*
 * Implements an action table that keeps appended items in order, finds them by position or command
 * id, and calls DeleteThis on each one when destroyed.
 */
#include "sdk/maxsdk/actions.h"

#include "sdk/maxsdk/cui_menus.h"

ActionItem::~ActionItem() = default;
ActionCallback::~ActionCallback() = default;
IActionManager::~IActionManager() = default;
MaxSDK::CUI::IMenu::~IMenu() = default;
MaxSDK::CUI::IMenuManager::~IMenuManager() = default;

ActionTable::ActionTable(ActionTableId id, ActionContextId contextId, const MSTR& name)
    : id_(id), contextId_(contextId), name_(name) {}

ActionTable::~ActionTable() {
    for (ActionItem* item : items_) item->DeleteThis();
}

// Null is ignored; appending the same item twice would make the destructor call DeleteThis on it
// twice.
void ActionTable::AppendOperation(ActionItem* item) {
    if (item) items_.push_back(item);
}

ActionItem* ActionTable::operator[](int index) const {
    return index >= 0 && index < Count() ? items_[size_t(index)] : nullptr;
}

ActionItem* ActionTable::GetAction(int commandId) const {
    for (ActionItem* item : items_)
        if (item->GetId() == commandId) return item;
    return nullptr;
}
