/*
 * Asks the user about a bug report and has it written in the background. The calling thread
 * assembles a plan, shows what it holds, and assembles it again if the newest scene is to go in.
 * The plan then moves into a job that the worker owns, and the worker writes the zip and shows the
 * outcome itself. One atomic flag, set just before the worker starts, keeps a second report from
 * starting meanwhile. When alert boxes are suppressed, questions and results are recorded instead
 * of shown.
 */
#include "max/report/bug_report_dialog.h"
#include "max/core/test_hooks.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "common/utf8.h"
#include "max/core/alerts.h"
#include "max/core/paths.h"
#include "max/core/plugin_log.h"
#include "max/report/report_files.h"
#include "max/report/system_info.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/ui/dialogs.h"
#include "sdk/ui/shell.h"

namespace quorin::max {

namespace {

using namespace ui;

constexpr wchar_t kCaption[] = L"Quorin - Report Bug";
constexpr wchar_t kAlertKey[] = L"bugreport";

std::atomic<bool> busy{false};

// The worker's argument, owned by its thread.
struct BugReportJob {
    BugReportPlan plan;
    // Read once on the dialog's thread and carried along, so question and outcome are treated the
    // same way.
    bool alertsSuppressed = false;
};

// A box of the worker: no owner, in front of every window, so it never waits on the host.
int workerBox(const std::wstring& text, unsigned type) {
    return messageBox(nullptr, text, kCaption, type | MB_TOPMOST | MB_SETFOREGROUND);
}

void bugReportWorker(BugReportJob& job) {
    const BugReportResult result = writeBugReportZip(job.plan);
    // Cleared before any message box: the archive is finished by now, and a box left open must not
    // block the next report.
    busy.store(false);
    if (!result.ok) {
        const std::wstring text = L"The bug report could not be written: " + result.error;
        if (job.alertsSuppressed) recordAlert(kAlertKey, text);
        else workerBox(text, MB_OK | MB_ICONWARNING);
        return;
    }
    std::wstring text = L"Bug report written:\n" + result.zipPath + L"\n\n";
    // Relies on the wording that assembleBugReport gives an oversized scene.
    if (job.plan.sceneStatus.find("larger than 2 GB") != std::string::npos)
        text += L"The scene snapshot is larger than 2 GB and was NOT included.\n\n";
    text += L"Send this file to the person who gave you Quorin.\nOpen the folder?";
    // With alerts suppressed the question is only recorded and the folder is not opened.
    if (job.alertsSuppressed) recordAlert(kAlertKey, text);
    else if (workerBox(text, MB_YESNO | MB_ICONINFORMATION) == IDYES) openFolder(parentDirectory(result.zipPath));
}

// An exception leaving a thread's function would end the whole host process, so all of them stop
// here. Clearing the flag again also covers a throw from before the worker cleared it.
void bugReportThreadProc(const std::shared_ptr<BugReportJob>& job) {
    try {
        bugReportWorker(*job);
    } catch (...) {
        busy.store(false);
        recordTrace("bug report: the worker failed with an exception");
    }
}

// Nothing joins the thread. It may outlive the dialog call, so the task has to own whatever it
// uses.
void startThread(std::function<void()> task) { std::thread(std::move(task)).detach(); }

}  // namespace

bool bugReportBusy() { return busy.load(); }

// Built from the plan's own entries and counts, so an absent settings file or host log is not
// promised. The snapshot is left out because the dialog asks about it separately.
std::wstring bugReportReadme(const BugReportPlan& plan) {
    std::wstring text =
        L"  report.txt - Quorin, 3ds Max and Windows versions, your Quorin render settings\n"
        L"  gpus.txt - your GPUs, driver and Quorin support\n";
    for (const BugReportEntry& entry : plan.entries)
        if (entry.archiveName == "settings/Quorin.ini") text += L"  settings/Quorin.ini - Quorin's user settings\n";
    text += L"  logs: " + std::to_wstring(plan.pluginLogCount) + L" Quorin plug-in log(s) and " +
            std::to_wstring(plan.serverLogCount) + L" render server log(s) of THIS 3ds Max session only\n";
    if (plan.maxLinesIncluded)
        text += L"  logs/max_quorin_lines.log - only the lines of 3ds Max's log (this session) that mention Quorin\n";
    return text + L"The logs can contain file paths of the open scene and its textures.";
}

void reportBugDialog() { reportBugDialog(startThread); }

void reportBugDialog(const BugReportWorkerStart& startWorker) {
    Interface* core = GetCOREInterface();
    const Hwnd owner = core ? core->GetMAXHWnd() : nullptr;
    if (busy.load()) {
        messageBox(owner, L"A bug report is being written already: wait for its message.", kCaption,
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::wstring scene = newestScene();
    // The archive's name carries the time of this moment, however long the user takes.
    BugReportPlan plan = assembleBugReport(L"");
    const bool suppressed = alertBoxesSuppressed();
    std::wstring text = L"Quorin writes a bug report into\n" + bugReportFolder() +
                        L"\nNothing is uploaded: send the file yourself.\n\nIt contains:\n" + bugReportReadme(plan) +
                        L"\n\n";
    bool withScene = false;
    if (!scene.empty()) {
        int error = 0;
        const int64_t size = fileSizeOf(scene, error);
        // A size that cannot be read comes back as -1 and is shown as 0.0; 5,242,880 bytes are
        // shown as 5.0.
        const std::string mebibytes = formatNumberC("%.1f", double(std::max<int64_t>(size, 0)) / 1048576.0);
        text += L"Also include the last captured scene snapshot (" + toWide(mebibytes) +
                L" MB)?\nIt contains YOUR SCENE (geometry, materials, texture paths). It helps a lot with render "
                L"bugs.\n\nYes = include the scene, No = without the scene, Cancel = no report.";
        if (suppressed) {
            recordAlert(kAlertKey, text);
            // Nobody can be asked, so a captured scene goes in as if the answer were Yes.
            withScene = true;
        } else {
            // The second button, No, is the default: pressing Enter without reading does not put
            // the scene into the report.
            const int answer = messageBox(owner, text, kCaption, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
            if (answer == IDCANCEL) return;
            withScene = answer == IDYES;
        }
    } else {
        text +=
            L"No scene snapshot was captured. To include your scene, turn on Render Setup > Quorin > \"Capture "
            L".qsn\", render once, then use Report Bug again.\n\nWrite the report now (without the scene)?";
        if (suppressed) recordAlert(kAlertKey, text);
        else if (messageBox(owner, text, kCaption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
    }
    // The first plan was made without a scene, only to describe the contents. The second also
    // looks up the logs afresh, but keeps the first plan's archive name and so its time.
    if (withScene) {
        const std::wstring zipPath = plan.zipPath;
        plan = assembleBugReport(scene);
        plan.zipPath = zipPath;
    }

    // Must come before the start. The worker may finish before startWorker returns, and setting
    // the flag after that would leave it set with nobody to clear it.
    busy.store(true);
    // The task is a std::function, which must be copyable; with a shared pointer its copies share
    // one job, which lives until the last copy is gone.
    auto job = std::make_shared<BugReportJob>(BugReportJob{std::move(plan), suppressed});
    try {
        startWorker([job] { bugReportThreadProc(job); });
    } catch (const std::exception& e) {
        // Without a worker nothing is written: the next report must not find this one busy.
        busy.store(false);
        const std::wstring failure =
            L"The bug report could not be written: its worker thread cannot start (" + toWide(e.what()) + L")";
        recordTrace("bug report: " + toUtf8(failure));
        if (suppressed) recordAlert(kAlertKey, failure);
        else messageBox(owner, failure, kCaption, MB_OK | MB_ICONWARNING);
    }
}

}  // namespace quorin::max
