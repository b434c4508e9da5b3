#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorin::max {

// A file the log and snapshot searches found.
struct FoundFile {
    std::wstring path;
    int64_t lastWriteTime = std::numeric_limits<int64_t>::min();  // ns since the epoch; smallest when unknown
    int64_t size = -1;                                            // -1 when unknown
};

// Regular files directly in `folder` whose extension (from the name's last '.', none for a
// name starting with its only '.') equals `extension` without regard to case, newest first
// (unknown times last, equal times by path), at most `limit`. A folder that cannot be read
// gives none.
std::vector<FoundFile> listMatchingFiles(const std::wstring& folder, const std::wstring& extension, size_t limit);

// The plug-in's session logs of process `pid`: in `folder`, its trace log dlr_trace_<pid>.log
// and the interactive sessions' activeshade_<pid>_*.log and vfbipr_<pid>_*.log (names without
// regard to case), then every noted session file that still exists and is not one of those
// (the same file counts once, whatever path names it); newest first, at most `limit`.
std::vector<FoundFile> collectSessionLogs(const std::wstring& folder, uint32_t pid, size_t limit);

// The render-server logs of process `pid` in `folder` (quorin_server_<pid>_*.log, the name
// without regard to case), newest first, at most `limit`. Other processes' logs never take
// this process's places, however many and however new they are.
std::vector<FoundFile> serverLogsOfSession(const std::wstring& folder, uint32_t pid, size_t limit);

// Remembers a session log of this process for the bug report (any thread); a path noted
// before is not added again.
void noteSessionFile(const std::wstring& path);

// True when something exists at the path (a failed status query counts as nothing).
bool pathExists(const std::wstring& path);
// The file's size in bytes; -1 with the errno value in `error` when it cannot be read.
int64_t fileSizeOf(const std::wstring& path, int& error);

}  // namespace quorin::max
