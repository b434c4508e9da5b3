/*
 * Gathers the facts for a bug report into a plan, then turns that plan into one zip archive. The
 * assembling half resolves paths, picks the session's logs and fixes the report's text, but opens
 * none of the listed files. The writing half works from the plan: it creates the archive under a
 * free name, runs the GPU query, reads each source file and adds report.txt last. Entries that
 * cannot be read are left out and the rest goes on, while failing to create or finish the archive
 * fails the whole report.
 */
#include "max/report/bug_report.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/files.h"
#include "common/utf8.h"
#include "max/core/output_folder.h"
#include "max/core/paths.h"
#include "max/core/plugin_log.h"
#include "max/core/user_settings.h"
#include "max/core/version.h"
#include "max/report/ascii_case.h"
#include "max/report/host_log.h"
#include "max/report/report_files.h"
#include "max/report/settings_dump.h"
#include "max/report/system_info.h"
#include "max/report/zip_writer.h"
#include "max/server/server_locator.h"
#include "platform/this_process.h"
#include "sdk/maxsdk/core_interface.h"

extern char** environ;

namespace quorin::max {

namespace {

constexpr char kBuildDate[] = "2026-12-14";
// Applied to the plug-in's logs and the server's logs separately, so a report carries up to 24 of
// them.
constexpr size_t kMaxLogs = 12;
constexpr uint64_t kSettingsTailBytes = 1u << 20;
// Per log file: 8,388,608 bytes, so 24 full logs come to 192 MiB before any compression.
constexpr uint64_t kLogTailBytes = 8u << 20;
// Names tried after the plan's when an archive of that name exists already.
constexpr int kMaxNameAttempts = 1000;
// Stands in as the content of gpus.txt, so a reader sees why the list is absent.
constexpr char kNoCliText[] = "quorincli not found next to the server: no GPU list\n";

// The prefix is matched in any case and the whole entry is copied. An entry shorter than the
// seven-character prefix gives a shorter view, which the size check in the comparison rejects.
std::string quorinEnvironment() {
    std::string lines;
    constexpr std::string_view prefix = "QUORIN_";
    for (const std::string& entry : os::environmentEntries()) {
        const bool ours = equalsIgnoringAsciiCase(std::string_view(entry).substr(0, prefix.size()), prefix);
        if (ours) lines += "  " + entry + "\n";
    }
    return lines;
}

// Runs while the plan is assembled, so the environment and settings in the report are those of
// that moment, even if the archive is written later.
std::string reportBody(const ServerLocation& server) {
    const std::string pid = std::to_string(os::processId());
    std::string body = "Quorin:        " + versionString() + ", built " + kBuildDate + ", DLSS not in this build\n";
    body += "quorin.dlr:    " + toUtf8(dlrPath()) + "\n";
    body += server.path.empty() ? "server:        not found\n"
                                : "server:        " + toUtf8(server.path) + " (" + toUtf8(server.source) + ")\n";
    // A Linux executable carries no version resource.
    body += "3ds Max:       ? (" + toUtf8(hostExePath()) + "), process " + pid + "\n";
    body += "Windows:       " + operatingSystemVersion() + "\n";
    Interface* core = GetCOREInterface();
    // Without a core interface the scene is reported as untitled, just like one that was never
    // saved.
    const bool saved = core && !core->GetCurFileName().empty();
    body +=
        std::string("open scene:    ") + (saved ? "a saved .max (its name is not recorded here)" : "untitled") + "\n";
    body += "\nQUORIN_* environment:\n" + quorinEnvironment();
    body += "\n" + renderSettingsDump();
    return body;
}

// Numbers start at 1 and follow the order of the list. Both callers pass lists sorted newest
// first, so the lowest number is the latest log.
void addLogs(BugReportPlan& plan, const std::vector<FoundFile>& logs, const char* prefix) {
    for (size_t i = 0; i < logs.size(); ++i)
        plan.entries.push_back(
            {logs[i].path, std::string(prefix) + twoDigitIndex(i + 1) + ".log", kLogTailBytes, false});
}

// The archive's path when the plan's is taken: "_2", "_3", ... before the extension.
std::wstring numberedPath(const std::wstring& path, int number) {
    // Number 1 stands for the planned name itself, which is why the first alternative ends in
    // "_2".
    if (number == 1) return path;
    const size_t dot = path.rfind(L'.');
    const size_t slash = path.rfind(L'/');
    // A dot counts as the start of an extension only after the last slash. "/r/x.zip" becomes
    // "/r/x_2.zip", while "/a.b/x" has its dot in a folder name and becomes "/a.b/x_2".
    const size_t at = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) ? dot : path.size();
    return path.substr(0, at) + L"_" + std::to_wstring(number) + path.substr(at);
}

// The archive, created under the plan's name or the first numbered one that is free.
std::unique_ptr<ZipWriter> createArchive(const std::wstring& planned, std::wstring& used, std::wstring& error) {
    for (int number = 1; number <= kMaxNameAttempts; ++number) {
        // Set before the attempt, so that on success, or on an error other than a taken name, the
        // caller holds the path that was really tried.
        used = numberedPath(planned, number);
        auto writer = std::make_unique<ZipWriter>(used, ZipWriter::Creation::New);
        if (writer->isOpen()) return writer;
        // Only a taken name is worth another number. A missing folder or a denied permission would
        // most likely fail the same way a thousand times, so the first such error ends the search
        // and is reported.
        if (writer->openError() != EEXIST) {
            error = L"cannot write " + used + L": " + toWide(std::strerror(writer->openError()));
            return nullptr;
        }
    }
    // The last name tried ends in "_1000"; the message names the planned path instead.
    used = planned;
    error = L"cannot write " + planned + L": every numbered name is taken";
    return nullptr;
}

// The last `maxBytes` bytes of a file as one entry; false when the file cannot be read or the
// writer refuses the entry.
bool addFileTail(ZipWriter& zip, const BugReportEntry& entry) {
    int error = 0;
    const int64_t size = fileSizeOf(entry.sourcePath, error);
    if (size < 0) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(toUtf8(entry.sourcePath).c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return false;
    // A 10 MiB log with an 8 MiB limit is read from offset 2 MiB, and a file below its limit from
    // offset 0. Because `taken` never exceeds the size, the subtraction below cannot wrap. The cut
    // falls on a byte, so the first line of a tail may be incomplete.
    const uint64_t taken = std::min<uint64_t>(entry.maxBytes, uint64_t(size));
    if (::fseeko(file.get(), off_t(uint64_t(size) - taken), SEEK_SET) != 0) return false;
    return zip.addFile(entry.archiveName, taken, file.get());
}

}  // namespace

std::wstring bugReportFolder() {
    if (std::wstring folder = getEnvW(L"QUORIN_BUGREPORT_DIR"); !folder.empty()) return folder;
    std::wstring documents = getEnvW(L"XDG_DOCUMENTS_DIR");
    if (documents.empty()) {
        const std::wstring home = getEnvW(L"HOME");
        // An empty folder leaves the plan with a bare file name, which writeBugReportZip
        // recognises by its lack of a slash and refuses.
        if (home.empty()) return {};
        documents = home + L"/Documents";
    }
    return documents + L"/Quorin/BugReports";
}

std::wstring newestScene() {
    const std::vector<FoundFile> found = listMatchingFiles(outputFolder(), L".qsn", 1);
    return found.empty() ? std::wstring() : found.front().path;
}

// For the files only paths, archive names and limits are recorded, and their contents are read
// when the archive is written. The order in which entries are pushed here is their order in the
// archive.
BugReportPlan assembleBugReport(const std::wstring& scenePath) {
    BugReportPlan plan;
    const std::wstring folder = bugReportFolder();
    plan.zipPath = (folder.empty() ? L"" : folder + L"/") + L"QuorinBugReport_" + toWide(timeStamps(true)) + L".zip";

    // The server the plug-in finds without a renderer's own server_path.
    const ServerLocation server = locateServer(L"");
    if (!server.path.empty()) {
        const std::wstring cli = parentDirectory(server.path) + L"/quorincli";
        if (isExistingFile(cli)) plan.cliPath = cli;
    }
    plan.reportBody = reportBody(server);

    if (const std::wstring ini = settingsIniPath(); isExistingFile(ini))
        plan.entries.push_back({ini, "settings/Quorin.ini", kSettingsTailBytes, false});
    const uint32_t pid = os::processId();
    const std::vector<FoundFile> pluginLogs = collectSessionLogs(outputFolder(), pid, kMaxLogs);
    addLogs(plan, pluginLogs, "logs/dlr_");
    plan.pluginLogCount = pluginLogs.size();
    const std::vector<FoundFile> serverLogs = serverLogsOfSession(outputFolder() + L"/server", pid, kMaxLogs);
    addLogs(plan, serverLogs, "logs/server_");
    plan.serverLogCount = serverLogs.size();
    if (const std::wstring hostLog = maxLogPath(); !hostLog.empty() && pathExists(hostLog)) {
        // The last field sends this entry through maxLogLines instead of addFileTail. The byte
        // limit is not consulted on that route, since maxLogLines applies the same constant
        // itself.
        plan.entries.push_back({hostLog, "logs/max_quorin_lines.log", kHostLogTailBytes, true});
        plan.maxLinesIncluded = true;
    }

    if (scenePath.empty()) {
        plan.sceneStatus = "not included";
    } else {
        int error = 0;
        const int64_t size = fileSizeOf(scenePath, error);
        if (size < 0) {
            plan.sceneStatus = "the scene snapshot could not be read";
        } else if (uint64_t(size) > kMaxSnapshotBytes) {
            // bugReportWorker searches the status for "larger than 2 GB" to repeat the warning to
            // the user, so the two texts must change together. The limit is 2000 MiB, and a
            // snapshot of exactly that size is still taken.
            plan.sceneStatus =
                "the scene snapshot is larger than 2 GB and was NOT included (send it separately if asked)";
        } else {
            // The limit is the full size just measured, so a snapshot that keeps this size is
            // copied from its first byte and not cut to a tail.
            plan.entries.push_back({scenePath, "scene/snapshot.qsn", uint64_t(size), false});
            plan.sceneIncluded = true;
            plan.sceneStatus = "included (scene/snapshot.qsn, the newest captured .qsn)";
        }
    }
    return plan;
}

// Blocks until the archive is done. The result counts as good only after finish() succeeds; each
// earlier return leaves `ok` false with an error text.
BugReportResult writeBugReportZip(const BugReportPlan& plan) {
    BugReportResult result;
    result.zipPath = plan.zipPath;
    // Never into whatever folder the host happens to work in.
    if (plan.zipPath.find(L'/') == std::wstring::npos) {
        result.error =
            L"cannot write " + plan.zipPath + L": no folder for bug reports is known (set QUORIN_BUGREPORT_DIR)";
        return result;
    }
    // front() is valid here because the check above has already found a slash in the path.
    if (plan.zipPath.front() != L'/') {
        result.error = L"cannot write " + plan.zipPath + L": the bug-report folder '" + parentDirectory(plan.zipPath) +
                       L"' is a relative path, which would put the report wherever 3ds Max was started (set "
                       L"QUORIN_BUGREPORT_DIR to a full path)";
        return result;
    }
    // The report holds the environment and logs with paths: folders made for it are the user's
    // alone. One that cannot be made shows as an archive that cannot be created.
    createPrivateDirectories(toUtf8(parentDirectory(plan.zipPath)));
    std::unique_ptr<ZipWriter> zip = createArchive(plan.zipPath, result.zipPath, result.error);
    if (!zip) return result;

    // The tool may hold the calling thread for up to 30 seconds, which is one reason the dialog
    // runs this function on a worker.
    const std::string gpus = plan.cliPath.empty() ? std::string(kNoCliText)
                                                  : runAndCapture(plan.cliPath, {"info", "--gpus"},
                                                                  std::chrono::milliseconds(kGpuReportTimeLimitMs));
    if (zip->addData("gpus.txt", gpus.size(), gpus)) result.writtenEntries.push_back(L"gpus.txt");

    std::string listing;
    for (const BugReportEntry& entry : plan.entries) {
        bool added = false;
        if (entry.fromMaxLog) {
            const std::string lines = maxLogLines(entry.sourcePath);
            added = zip->addData(entry.archiveName, lines.size(), lines);
        } else {
            added = addFileTail(*zip, entry);
        }
        // A file that vanished or became unreadable since the plan was made is skipped, and it
        // then appears neither in the result nor in the report's listing.
        if (!added) continue;
        result.writtenEntries.push_back(toWide(entry.archiveName));
        listing += "  " + entry.archiveName + "\n";
    }

    // Built after the loop because the listing names only the planned entries that were really
    // added.
    const std::string report =
        "Quorin Render bug report, " + timeStamps(false) + "\n\n" + plan.reportBody +
        "\nscene snapshot: " + plan.sceneStatus + "\n" +
        "\nThis zip holds (logs: this 3ds Max session only, under generic names; logs can contain file paths of the "
        "open scene and its textures; from 3ds Max's own log only this session's lines that mention Quorin):\n"
        "  report.txt\n  gpus.txt\n" +
        listing;
    if (zip->addData("report.txt", report.size(), report)) result.writtenEntries.push_back(L"report.txt");

    if (!zip->finish()) {
        const int reason = zip->writeError();
        result.error = L"writing " + result.zipPath + L" failed" +
                       (reason != 0 ? L": " + toWide(std::strerror(reason)) : std::wstring());
        // The overload with an error code does not throw when the removal fails, so the caller
        // still gets the write error, which was read before this step.
        std::error_code ignored;
        std::filesystem::remove(toUtf8(result.zipPath), ignored);
        result.writtenEntries.clear();
        return result;
    }
    result.ok = true;
    result.sceneStatus = plan.sceneStatus;
    recordTrace("bug report: " + toUtf8(result.zipPath) + ", " + std::to_string(result.writtenEntries.size()) +
                " entries");
    return result;
}

BugReportResult writeBugReport(const std::wstring& scenePath) {
    return writeBugReportZip(assembleBugReport(scenePath));
}

}  // namespace quorin::max
