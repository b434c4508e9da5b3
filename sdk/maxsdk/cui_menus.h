#pragma once

// The host's menus as a plug-in builds them: when the host populates its menus it hands over
// its menu manager; each entry is named by a GUID text and placed before the entry whose GUID is
// given (appended when that is empty).

#include "sdk/maxsdk/actions.h"
#include "sdk/maxsdk/max_types.h"

namespace MaxSDK::CUI {

class IMenu {
public:
    virtual ~IMenu();
    // The new sub-menu; null when the host refuses it (a GUID in use, for one).
    virtual IMenu* CreateSubMenu(const MSTR& id, const MSTR& title, const MSTR& beforeId = MSTR()) = 0;
    // An entry that runs action `actionId` of table `tableId`; an empty title shows the action's
    // own text. False when the host refuses it.
    virtual bool CreateAction(const MSTR& id, ActionTableId tableId, int actionId, const MSTR& title = MSTR(),
                              const MSTR& beforeId = MSTR()) = 0;
    virtual bool CreateSeparator(const MSTR& id, const MSTR& beforeId = MSTR()) = 0;
};

class IMenuManager {
public:
    virtual ~IMenuManager();
    // Null when the host shows no menu bar.
    virtual IMenu* GetMainMenuBar() = 0;
};

}  // namespace MaxSDK::CUI
