/*
 * Offers the plug-in's commands to the host as an action table and as a menu on the main menu bar.
 * The two meet in the action ids: a menu entry names the table and an id, and the host then calls
 * the QuorinAction with that id, whose switch runs the command. registerCommands creates the table
 * and hooks the menu and start-up notifications, so the menu itself is built later, when the host
 * asks for it. unregisterCommands removes those hooks and shuts the interactive render down.
 */
#include "max/ui/quorin_actions.h"

#include <exception>
#include <memory>

#include "max/core/plugin_log.h"
#include "max/core/version.h"
#include "max/report/bug_report_dialog.h"
#include "max/ui/about.h"
#include "max/vfb/ipr_controller.h"
#include "max/vfb/vfb_window.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/cui_menus.h"
#include "sdk/ui/dialogs.h"

namespace quorin::max {

namespace {

// One class serves every command: the id alone decides what ExecuteAction runs and when IsEnabled
// allows it.
class QuorinAction final : public ActionItem {
public:
    QuorinAction(int id, std::wstring text, std::wstring description)
        : id_(id), text_(std::move(text)), description_(std::move(description)) {}

    int GetId() override { return id_; }
    BOOL ExecuteAction() override;
    void GetButtonText(MSTR& text) override { text = text_; }
    void GetMenuText(MSTR& text) override { text = text_; }
    void GetDescriptionText(MSTR& text) override { text = description_; }
    void GetCategoryText(MSTR& text) override { text = L"Quorin"; }
    BOOL IsChecked() override { return FALSE; }
    BOOL IsItemVisible() override { return TRUE; }
    BOOL IsEnabled() override;
    // The object frees itself, so it must be created with new.
    void DeleteThis() override { delete this; }

private:
    int id_;
    std::wstring text_;
    std::wstring description_;
};

// TRUE says that the id was known, not that the command worked; startIprAction, for one, tells the
// user about a failure itself.
BOOL QuorinAction::ExecuteAction() {
    switch (id_) {
    case kActionStartIpr: startIprAction(); break;
    case kActionStopIpr: vfb::stopIpr(L"Stop IPR"); break;
    case kActionOpenVfb: vfb::openVfb(); break;
    case kActionRender: vfb::renderFinalFromVfb(nullptr); break;
    case kActionShowToolbar: showQuorinToolbar(); break;
    case kActionReportBug: try { reportBugDialog();
        } catch (...) {
            // Nothing may escape into the host's action machinery.
            recordTrace("ui: Report Bug failed with an exception");
        }
        break;
    case kActionAbout: showAbout(); break;
    default: return FALSE;
    }
    return TRUE;
}

// Start IPR and Render are off during a final render, and Stop IPR is on only while an interactive
// render runs. Start IPR stays on during an interactive render.
BOOL QuorinAction::IsEnabled() {
    switch (id_) {
    case kActionStartIpr:
    case kActionRender: return !vfb::finalRunning();
    case kActionStopIpr: return vfb::iprRunning();
    default: return TRUE;
    }
}

// Reads the same as the Quorin_About tooltip in macroScriptText, so a change to the licences
// belongs in both.
std::wstring aboutLine() {
    return L"Quorin: about Quorin Render " + versionLabel() +
           L" (licences: OpenColorIO BSD-3-Clause, tinyexr BSD-3-Clause, miniz MIT)";
}

// The host keeps the table's callback for as long as the table is active: one for the process.
ActionCallback& actionCallback() {
    static ActionCallback callback;
    return callback;
}

}  // namespace

void startIprAction() {
    std::wstring reason;
    // A start that fails while a final render is running stays silent; any other failure shows its
    // reason.
    if (vfb::startIpr(reason) || vfb::finalRunning()) return;
    HWND owner = vfb::vfbWindow();
    // The frame buffer window owns the message if there is one, else the host's main window;
    // without a core interface the owner stays null.
    if (!owner)
        if (Interface* core = GetCOREInterface()) owner = core->GetMAXHWnd();
    ui::messageBox(owner, L"Start IPR: " + reason, L"Quorin", ui::MB_ICONWARNING);
}

void createActionTable() {
    Interface* core = GetCOREInterface();
    IActionManager* manager = core ? core->GetActionManager() : nullptr;
    // A table already registered under this id ends the call, so calling twice does not add the
    // actions twice.
    if (!manager || manager->FindTable(kQuorinActionTableId)) return;
    auto table = std::make_unique<ActionTable>(kQuorinActionTableId, 0, MSTR(L"Quorin"));
    const std::pair<const wchar_t*, std::wstring> items[] = {
        {L"Start IPR", L"Quorin: start the interactive render in the Quorin VFB"},
        {L"Stop IPR", L"Quorin: stop the interactive render"},
        {L"Open VFB", L"Quorin: open the Quorin frame buffer"},
        {L"Render", L"Quorin: render (production) into the Quorin VFB"},
        {L"Show Quorin Toolbar", L"Quorin: show the dockable Quorin toolbar"},
        {L"Report Bug...", L"Quorin: write a bug report (.zip with logs, versions, settings)"},
        {L"About Quorin...", aboutLine()},
    };
    // Ids follow the order of `items`: Start IPR gets 1, Show Quorin Toolbar 5 and About Quorin 7.
    // The switches and the menu use the kAction constants, so reordering or inserting a row
    // without changing those makes entries run the wrong command.
    int id = 1;
    for (const auto& [text, description] : items) table->AppendOperation(new QuorinAction(id++, text, description));
    // If the host refuses the table, the unique_ptr still owns it and frees it on return.
    // Activation has to wait until the table is registered.
    if (!manager->RegisterActionTable(table.get())) return;
    table.release();  // the host's now
    manager->ActivateActionTable(&actionCallback(), kQuorinActionTableId);
}

void onMenuPopulate(void*, NotifyInfo* info) {
    // callParam is cast without a type check below, so the notification code is compared first.
    if (!info || info->intcode != NOTIFY_CUI_MENUS_POPULATE || !info->callParam) return;
    auto* manager = static_cast<MaxSDK::CUI::IMenuManager*>(info->callParam);
    MaxSDK::CUI::IMenu* bar = manager->GetMainMenuBar();
    if (!bar) return;
    // The prefix lacks the last two digits of a 36-character GUID; "11" completes it to one ending
    // in 5a0011. Endings must differ: 01 is the menu, 11 to 17 the actions, 20 and 21 the
    // separators.
    const auto guid = [](const wchar_t* ending) { return MSTR(L"6f1c2a4a-3d8b-4e10-9b5d-f01e0b5a00") + ending; };
    MaxSDK::CUI::IMenu* menu =
        bar->CreateSubMenu(guid(L"01"), L"Quorin", MSTR(L"cee8f758-2199-411b-81e7-d3ff4a80d143"));
    if (!menu) return;
    struct Entry {
        const wchar_t* ending;
        int action;  // 0: a separator
    };
    // The array's order is the menu's order, whatever the endings say: Open VFB has 14 but comes
    // after separator 20.
    constexpr Entry entries[] = {{L"11", kActionStartIpr},
                                 {L"12", kActionStopIpr},
                                 {L"13", kActionRender},
                                 {L"20", 0},
                                 {L"14", kActionOpenVfb},
                                 {L"15", kActionShowToolbar},
                                 {L"21", 0},
                                 {L"16", kActionReportBug},
                                 {L"17", kActionAbout}};
    for (const Entry& e : entries) {
        // Zero marks a separator, which works because the action ids start at 1.
        const bool added = e.action ? menu->CreateAction(guid(e.ending), kQuorinActionTableId, e.action)
                                    : menu->CreateSeparator(guid(e.ending));
        // Stops at the first failure; the entries made so far stay in the menu and the trace line
        // is not written.
        if (!added) return;
    }
    recordTrace("ui: Quorin menu registered");
}

// The table comes first because the menu entries built by onMenuPopulate refer to it by id.
void registerCommands() {
    createActionTable();
    RegisterNotification(onMenuPopulate, nullptr, NOTIFY_CUI_MENUS_POPULATE);
    RegisterNotification(onSystemStartup, nullptr, NOTIFY_SYSTEM_STARTUP);
    vfb::registerIprNotifications();
}

// The host finds a registration by its function, parameter and code, so these must repeat the
// values given in registerCommands.
void unregisterCommands() {
    UnRegisterNotification(onMenuPopulate, nullptr, NOTIFY_CUI_MENUS_POPULATE);
    UnRegisterNotification(onSystemStartup, nullptr, NOTIFY_SYSTEM_STARTUP);
    vfb::shutdownIpr();
}

}  // namespace quorin::max
