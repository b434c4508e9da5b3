/*
 * Looks up files for the report and ranks them by time. Folder searches share one path: a name
 * test, a check that the entry is a regular file, a newest-first sort, and only then the cut to
 * the limit. Besides the folder search there is a process-wide list of files noted during the
 * session, guarded by a mutex, which collectSessionLogs merges in. Failures show as missing
 * entries or a negative size, not as exceptions raised for a missing file.
 */
#include "max/report/report_files.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "common/utf8.h"
#include "platform/file_status.h"

namespace quorin::max {

namespace {

namespace fs = std::filesystem;

std::wstring lowerCase(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

// A text shorter than the prefix gives a shorter piece, which compares unequal.
bool startsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return lowerCase(text.substr(0, prefix.size())) == lowerCase(prefix);
}

// The file's time and size, from the entry itself (a link is not followed); false when it is
// not a regular file.
bool describeRegularFile(const std::wstring& path, FoundFile& found, bool followLinks) {
    os::FileStatus status;
    const std::string file = toUtf8(path);
    if ((followLinks ? os::statusOf(file, status) : os::linkStatusOf(file, status)) != 0) return false;
    if (!status.isRegular()) return false;
    found.path = path;
    found.lastWriteTime = int64_t(status.writeTimeNs);
    found.size = int64_t(status.size);
    return true;
}

// Equal times are ordered by path, so the same files are always cut at the same place, whatever
// order the folder lists them in.
void sortNewestFirst(std::vector<FoundFile>& files) {
    std::sort(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) {
        if (a.lastWriteTime != b.lastWriteTime) return a.lastWriteTime > b.lastWriteTime;
        return a.path < b.path;
    });
}

// Every regular file directly in the folder whose name passes `keep`.
template <typename Keep>
std::vector<FoundFile> filesIn(const std::wstring& folder, Keep keep) {
    std::vector<FoundFile> files;
    std::error_code error;
    fs::directory_iterator it(toUtf8(folder), error);
    // A folder that cannot be opened gives an empty list, and an error midway ends the walk with
    // the files found so far.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        const std::wstring name = toWide(path.filename().string());
        FoundFile found;
        // The name is tested first, which spares a status query for each unrelated file. Links are
        // not followed here, so a link in the folder is passed over.
        if (keep(name) && describeRegularFile(toWide(path.string()), found, false)) files.push_back(std::move(found));
    }
    return files;
}

std::wstring extensionOf(const std::wstring& name) { return toWide(fs::path(toUtf8(name)).extension().string()); }

bool hasLogExtension(const std::wstring& name) { return lowerCase(extensionOf(name)) == L".log"; }

struct SessionFiles {
    std::mutex mutex;
    std::vector<std::wstring> paths;
};

SessionFiles& sessionFiles() {
    // Never destroyed, so a thread still running while the process shuts down can use the list and
    // its mutex.
    static SessionFiles* const files = new SessionFiles;  // lives as long as the module
    return *files;
}

}  // namespace

std::vector<FoundFile> listMatchingFiles(const std::wstring& folder, const std::wstring& extension, size_t limit) {
    const std::wstring wanted = lowerCase(extension);
    std::vector<FoundFile> files =
        filesIn(folder, [&](const std::wstring& name) { return lowerCase(extensionOf(name)) == wanted; });
    sortNewestFirst(files);
    if (files.size() > limit) files.resize(limit);
    return files;
}

// Joins two sources: files in the folder whose names carry the process number, and files noted by
// path, which may lie anywhere and have any name.
std::vector<FoundFile> collectSessionLogs(const std::wstring& folder, uint32_t pid, size_t limit) {
    const std::wstring id = std::to_wstring(pid);
    const std::wstring trace = L"dlr_trace_" + id + L".log";
    // The underscore after the number matters: for process 42, "activeshade_42_" does not match
    // "activeshade_421_1.log".
    std::vector<FoundFile> files = filesIn(folder, [&](const std::wstring& name) {
        return hasLogExtension(name) &&
               (lowerCase(name) == trace || startsWithNoCase(name, L"activeshade_" + id + L"_") ||
                startsWithNoCase(name, L"vfbipr_" + id + L"_"));
    });

    // One file named by two paths (a link, "//", "./") is one log.
    std::set<std::pair<uint64_t, uint64_t>> seen;
    // The status follows links, so a link and its target yield the same volume and file pair and
    // the second one is refused. A file whose status cannot be read is refused too.
    const auto firstSight = [&](const std::wstring& path) {
        os::FileStatus status;
        return os::statusOf(toUtf8(path), status) == 0 && seen.emplace(status.volume, status.file).second;
    };
    // Run only to fill the set: files found in the folder are registered first, so a noted path to
    // the same file is the one dropped.
    for (const FoundFile& file : files) firstSight(file.path);
    std::vector<std::wstring> noted;
    {
        // The list is copied under the lock, so that threads noting files do not wait for the disk
        // queries below.
        SessionFiles& session = sessionFiles();
        std::lock_guard lock(session.mutex);
        noted = session.paths;
    }
    // Links are followed for noted paths, unlike in the folder search. A file deleted since it was
    // noted drops out here.
    for (const std::wstring& path : noted) {
        FoundFile found;
        if (describeRegularFile(path, found, true) && firstSight(path)) files.push_back(std::move(found));
    }
    sortNewestFirst(files);
    if (files.size() > limit) files.resize(limit);
    return files;
}

std::vector<FoundFile> serverLogsOfSession(const std::wstring& folder, uint32_t pid, size_t limit) {
    const std::wstring prefix = L"quorin_server_" + std::to_wstring(pid) + L"_";
    // Only this process's logs are ranked: a crowd of newer logs of other processes must not
    // push them out.
    std::vector<FoundFile> files = filesIn(folder, [&](const std::wstring& name) {
        return hasLogExtension(name) && startsWithNoCase(name, prefix);
    });
    sortNewestFirst(files);
    if (files.size() > limit) files.resize(limit);
    return files;
}

void noteSessionFile(const std::wstring& path) {
    SessionFiles& session = sessionFiles();
    std::lock_guard lock(session.mutex);
    // Only identical spellings are caught here; different paths to one file are told apart later,
    // when the logs are collected.
    if (std::find(session.paths.begin(), session.paths.end(), path) == session.paths.end())
        session.paths.push_back(path);
}

// Looks at the entry itself, so a link whose target is gone still counts as existing. An empty
// path does not.
bool pathExists(const std::wstring& path) {
    os::FileStatus status;
    return !path.empty() && os::linkStatusOf(toUtf8(path), status) == 0;
}

// Follows links, so the size is the target's. On failure the result is -1 and `error` holds the
// nonzero code; on success `error` is 0.
int64_t fileSizeOf(const std::wstring& path, int& error) {
    os::FileStatus status;
    error = os::statusOf(toUtf8(path), status);
    return error == 0 ? int64_t(status.size) : -1;
}

}  // namespace quorin::max
