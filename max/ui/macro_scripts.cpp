// The macro scripts and the dockable toolbar: one MAXScript text, defined once per session (at
// system start-up or at the first Show Toolbar, whichever comes first; a failed definition is
// tried again at the next Show Toolbar).
#include <atomic>

#include "max/core/plugin_log.h"
#include "max/core/version.h"
#include "max/ui/quorin_actions.h"
#include "sdk/maxsdk/maxscript.h"

namespace quorin::max {

namespace {

// Main thread only; atomic so a test host's other threads may read it too.
std::atomic<bool> g_macroScriptsDefined{false};

// Script errors go to the log instead of a dialog, and the script's value is dropped. True means
// the script compiled and ran, so one that evaluates to false still counts as a success.
bool runQuietly(const std::wstring& script) {
    return ExecuteMAXScriptScript(script.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr, TRUE) != FALSE;
}

}  // namespace

// The literal is split so that the version can go into the About tooltip. The label lands inside a
// quoted MAXScript string, so a double quote in it would break the whole text. The "ms" delimiter
// is needed because the tooltip ends in a bracket and a quote, which would close a plain raw
// string. In quorinShowToolbar the old bar is removed inside try blocks, as on the first call
// there is none; a failed docking is swallowed as well.
std::wstring macroScriptText() {
    return LR"ms(macroScript Quorin_StartIPR category:"Quorin" buttonText:"Start IPR" tooltip:"Quorin: Start IPR in the Quorin VFB"
(
    on isEnabled return not QuorinVFB.finalRunning()
    on execute do QuorinVFB.startIPR()
)
macroScript Quorin_StopIPR category:"Quorin" buttonText:"Stop IPR" tooltip:"Quorin: Stop IPR"
(
    on execute do QuorinVFB.stopIPR()
)
macroScript Quorin_OpenVFB category:"Quorin" buttonText:"Open VFB" tooltip:"Quorin: Open the Quorin VFB"
(
    on execute do QuorinVFB.open()
)
macroScript Quorin_Render category:"Quorin" buttonText:"Render" tooltip:"Quorin: Render (production) into the Quorin VFB"
(
    on isEnabled return not QuorinVFB.finalRunning()
    on execute do QuorinVFB.render()
)
macroScript Quorin_ReportBug category:"Quorin" buttonText:"Report Bug" tooltip:"Quorin: write a bug report (.zip with logs, versions, settings)"
(
    on execute do QuorinInfo.reportBugDialog()
)
macroScript Quorin_About category:"Quorin" buttonText:"About Quorin" tooltip:"Quorin: about Quorin Render )ms" +
           versionLabel() +
           LR"ms( (licences: OpenColorIO BSD-3-Clause, tinyexr BSD-3-Clause, miniz MIT)"
(
    on execute do QuorinInfo.showAbout()
)
global QuorinToolbarRollout
rollout QuorinToolbarRollout "Quorin" width:300 height:28
(
    button bStart "Start IPR" pos:[4,3] width:66 height:22
    button bStop "Stop IPR" pos:[74,3] width:62 height:22
    button bVfb "Open VFB" pos:[140,3] width:66 height:22
    button bRender "Render" pos:[210,3] width:62 height:22
    on bStart pressed do QuorinVFB.startIPR()
    on bStop pressed do QuorinVFB.stopIPR()
    on bVfb pressed do QuorinVFB.open()
    on bRender pressed do QuorinVFB.render()
)
fn quorinShowToolbar =
(
    try (cui.UnRegisterDialogBar QuorinToolbarRollout) catch ()
    try (destroyDialog QuorinToolbarRollout) catch ()
    createDialog QuorinToolbarRollout 280 28 style:#(#style_toolwindow, #style_sysmenu)
    cui.RegisterDialogBar QuorinToolbarRollout style:#(#cui_dock_horz, #cui_floatable, #cui_handles) minSize:[280,28] maxSize:[280,28]
    try (cui.DockDialogBar QuorinToolbarRollout #cui_dock_top) catch ()
    true
)
)ms";
}

// True when the text has been defined, now or by an earlier call. The flag takes the script's
// result, so a failure leaves it false and the next call runs the text again.
bool defineMacroScripts() {
    if (g_macroScriptsDefined.load()) return true;
    const bool defined = runQuietly(macroScriptText());
    g_macroScriptsDefined.store(defined);
    recordTrace(defined ? "ui: macroscripts + toolbar defined" : "ui: macroscripts failed");
    return defined;
}

// The result can be dropped here because showQuorinToolbar calls defineMacroScripts again.
void onSystemStartup(void*, NotifyInfo*) { defineMacroScripts(); }

// The definition's result is not tested: if it failed, quorinShowToolbar is unknown to MAXScript,
// the second script fails too and false comes back.
bool showQuorinToolbar() {
    defineMacroScripts();
    return runQuietly(L"quorinShowToolbar()");
}

}  // namespace quorin::max
