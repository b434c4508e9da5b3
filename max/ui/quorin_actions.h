#pragma once

// The plug-in's commands in the host's user interface: the action table "Quorin", the "Quorin"
// menu built from it, and the macro scripts with the dockable toolbar. Main thread.

#include <string>

#include "max/core/action_ids.h"
#include "sdk/maxsdk/actions.h"
#include "sdk/maxsdk/notify.h"

namespace quorin::max {

// Builds the table and registers it with the host's action manager, unless the host has none
// or already holds a table of that id (a second load adds no second table).
void createActionTable();
// Action 1: Start IPR; a refusal outside a final render is shown in a message box.
void startIprAction();

// Notification 288: the "Quorin" sub-menu on the host's main menu bar.
void onMenuPopulate(void* param, NotifyInfo* info);
// Notification 80: the macro scripts and the toolbar are defined.
void onSystemStartup(void* param, NotifyInfo* info);

// The MAXScript text that defines the macro scripts, the toolbar rollout and quorinShowToolbar.
std::wstring macroScriptText();
// Defines the macro scripts unless that succeeded before; answers whether they are defined.
bool defineMacroScripts();
// Defines the macro scripts when needed and (re)creates the docked toolbar; false when the
// host could not run either.
bool showQuorinToolbar();

// Steps of the plug-in's user interface that concern its commands: the action table, the menu
// and start-up notifications and the IPR's notifications; and their end.
void registerCommands();
void unregisterCommands();

}  // namespace quorin::max
