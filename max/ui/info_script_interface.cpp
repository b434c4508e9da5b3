// QuorinInfo: the plug-in's version, About text and box, bug reports, minimum driver and alert
// log for scripts. Function ids 2 to 4 were never given.
#include "max/core/alerts.h"
#include "max/core/script_function.h"
#include "max/core/version.h"
#include "max/report/bug_report.h"
#include "max/report/bug_report_dialog.h"
#include "max/ui/about.h"
#include "sdk/maxsdk/function_publishing.h"

namespace quorin::max {

namespace {

// The constructor's list and the switch in _dispatch_fn both use these ids, so a new function
// needs an entry in all three places. One that is listed but has no case answers
// FPS_NO_SUCH_FUNCTION.
enum InfoFunction : FunctionID {
    kVersion = 0,
    kLabel = 1,
    kAbout = 5,
    kShowAbout = 6,
    kReportBug = 7,
    kReportBugDialog = 8,
    kBugReportFolder = 9,
    kNewestScene = 10,
    kLastError = 11,
    kMinDriver = 12,
    kAlerts = 13,
};

// Publishes the functions under the name QuorinInfo, which is how the macro scripts reach them, as
// in QuorinInfo.showAbout(). The host calls _dispatch_fn with the id of the function the script
// named.
class QuorinInfoFP final : public FPStaticInterface {
public:
    // The type given here must match what the function's case stores: TYPE_TSTR_BV for a case that
    // sets a string, TYPE_VOID for the two that leave `result` alone.
    QuorinInfoFP()
        : FPStaticInterface(Interface_ID(0x6f1c2a4c, 0x3d8b9e19), L"QuorinInfo", 0, nullptr, FP_CORE,
                            {
                                scriptFunction(kVersion, L"version", TYPE_TSTR_BV),
                                scriptFunction(kLabel, L"label", TYPE_TSTR_BV),
                                scriptFunction(kAbout, L"about", TYPE_TSTR_BV),
                                scriptFunction(kShowAbout, L"showAbout", TYPE_VOID),
                                scriptFunction(kReportBug, L"reportBug", TYPE_TSTR_BV, {{L"includeScene", TYPE_BOOL}}),
                                scriptFunction(kReportBugDialog, L"reportBugDialog", TYPE_VOID),
                                scriptFunction(kBugReportFolder, L"bugReportFolder", TYPE_TSTR_BV),
                                scriptFunction(kNewestScene, L"newestScene", TYPE_TSTR_BV),
                                scriptFunction(kLastError, L"lastError", TYPE_TSTR_BV),
                                scriptFunction(kMinDriver, L"minDriver", TYPE_TSTR_BV),
                                scriptFunction(kAlerts, L"alerts", TYPE_TSTR_BV),
                            }) {}

protected:
    // `params` is read for reportBug alone, the one function declared with a parameter.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* params) override {
        switch (fid) {
        case kVersion: result = FPValue::String(versionLabel()); break;
        case kLabel: result = FPValue::String(versionLabel()); break;
        case kAbout: result = FPValue::String(aboutText()); break;
        case kShowAbout: showAbout(); break;
        case kReportBug: result = FPValue::String(reportBugFromScript(params->Param(0).b != FALSE)); break;
        case kReportBugDialog: reportBugDialog(); break;
        case kBugReportFolder: result = FPValue::String(bugReportFolder()); break;
        case kNewestScene: result = FPValue::String(newestScene()); break;
        // Despite its name this also answers after a success: with no error kept, it gives the
        // entries written, each followed by a semicolon, such as "a.txt;b.txt;". Before the first
        // reportBug call it is empty.
        case kLastError: result = FPValue::String(lastError_.empty() ? lastEntries_ : lastError_); break;
        case kMinDriver: result = FPValue::String(kMinimumDriverLabel); break;
        case kAlerts: result = FPValue::String(alertLog()); break;
        default: return FPS_NO_SUCH_FUNCTION;
        }
        return FPS_OK;
    }

private:
    // A report written synchronously on the script's thread; the archive's path, or empty
    // with the reason kept for lastError.
    std::wstring reportBugFromScript(bool includeScene) {
        // newestScene is asked only when the script wants the scene included; otherwise the report
        // gets an empty path.
        const BugReportResult report = writeBugReport(includeScene ? newestScene() : std::wstring());
        // Overwritten by each call, so a report without an error clears the one before. The
        // entries are emptied next, or they would pile up from call to call.
        lastError_ = report.error;
        lastEntries_.clear();
        for (const std::wstring& entry : report.writtenEntries) lastEntries_ += entry + L";";
        return report.ok ? report.zipPath : std::wstring();
    }

    // Both describe the last reportBug call made through this interface; the dialog's reports do
    // not reach them.
    std::wstring lastError_;
    std::wstring lastEntries_;
};

// Nothing uses this object by name: constructing it when the plug-in loads is what publishes the
// interface.
QuorinInfoFP g_quorinInfo;

}  // namespace

}  // namespace quorin::max
