#pragma once

// The bug report: one zip archive in a per-user folder with a text report (versions, paths, the
// QUORIN_* environment, the renderer's parameters), the command-line tool's GPU report, the
// user settings file, the plug-in's and the render server's logs of this host session, the
// host log's lines of this process that mention the plug-in and, when asked, the newest
// captured scene. Nothing is uploaded.

#include <cstdint>
#include <string>
#include <vector>

namespace quorin::max {

// One file entry of the archive.
struct BugReportEntry {
    std::wstring sourcePath;
    std::string archiveName;
    uint64_t maxBytes = 0;    // at most this many bytes, from the end of the file
    bool fromMaxLog = false;  // the host log's filtered lines instead of the file's bytes
};

// What one report will hold (made on the main thread by assembleBugReport).
struct BugReportPlan {
    std::wstring zipPath;
    std::wstring cliPath;  // quorincli next to the render server; empty when there is none
    std::string reportBody;
    std::vector<BugReportEntry> entries;
    uint64_t pluginLogCount = 0;
    uint64_t serverLogCount = 0;
    bool maxLinesIncluded = false;
    bool sceneIncluded = false;
    std::string sceneStatus;
};

struct BugReportResult {
    bool ok = false;
    std::wstring zipPath;  // the archive written (the plan's, or with "_2", "_3", ... when taken)
    std::wstring error;
    std::vector<std::wstring> writtenEntries;  // in archive order; empty on failure
    std::string sceneStatus;
};

// The largest scene snapshot a report takes.
inline constexpr uint64_t kMaxSnapshotBytes = 2097152000;
// The time the GPU report gets before it is killed.
inline constexpr int kGpuReportTimeLimitMs = 30000;

// QUORIN_BUGREPORT_DIR when set; else the user's Documents folder ($XDG_DOCUMENTS_DIR, else
// $HOME/Documents) + "/Quorin/BugReports"; empty when neither is known. Not created here.
std::wstring bugReportFolder();
// The newest .qsn capture in the plug-in's output folder; empty when there is none.
std::wstring newestScene();

// Main thread: gathers what the report holds, with the scene snapshot at `scenePath` (none
// when empty). The archive's name carries the time of this call.
BugReportPlan assembleBugReport(const std::wstring& scenePath);
// Any thread: writes the archive. Never over an existing file: a name already taken gets "_2",
// "_3", ... before ".zip". A failed archive is deleted.
BugReportResult writeBugReportZip(const BugReportPlan& plan);
// Both, on the calling thread.
BugReportResult writeBugReport(const std::wstring& scenePath);

}  // namespace quorin::max
