/*
 * Searches for the server and CLI executables, recording each path it examines and, on a hit, the
 * path and which rule gave it. A parameter or environment variable that is set ends the search
 * even when its file is missing; just the search around the module folder goes on to further
 * candidates. The server search takes the first two sources as written, while the CLI search makes
 * its candidates absolute.
 */
#include "max/server/server_locator.h"

#include "max/core/paths.h"

namespace quorin::max {

namespace {

// The candidate is recorded before the check, so a failed search still lists it, while path and
// source stay empty.
bool tryCandidate(ServerLocation& location, const std::wstring& candidate, const wchar_t* source) {
    location.tried.push_back(candidate);
    if (!isExistingFile(candidate)) return false;
    location.path = candidate;
    location.source = source;
    return true;
}

// The command-line road examines full paths.
bool tryFullPath(ServerLocation& location, const std::wstring& candidate, const wchar_t* source) {
    return tryCandidate(location, fullPath(candidate), source);
}

}  // namespace

ServerLocation locateServer(const std::wstring& serverPathParameter) {
    return locateServer(serverPathParameter, dlrFolder());
}

ServerLocation locateServer(const std::wstring& serverPathParameter, const std::wstring& moduleFolder) {
    ServerLocation location;
    if (!serverPathParameter.empty()) {
        // The result is ignored on purpose: a missing file returns an empty path with this one
        // entry in tried, rather than falling back to another server.
        tryCandidate(location, serverPathParameter, L"renderer parameter server_path");
        return location;
    }
    const std::wstring fromEnvironment = getEnvW(L"QUORIN_SERVER");
    // A variable set to an empty string counts as unset.
    if (!fromEnvironment.empty()) {
        tryCandidate(location, fromEnvironment, L"environment variable QUORIN_SERVER");
        return location;
    }
    // Without the module's folder the candidates would be relative to the file system's root.
    const std::wstring& folder = moduleFolder;
    if (folder.empty()) return location;
    // The || chain stops at the first existing file. With the module in /opt/q and the server just
    // in /opt/q/bin, tried gets two entries and the build tree is not examined. From /a/b/plug the
    // third candidate points to /a/Release/quorin_server.
    tryCandidate(location, folder + L"/quorin_server", L"next to quorin.dlr") ||
        tryCandidate(location, folder + L"/bin/quorin_server", L"installed bundle (<dlr>/bin)") ||
        tryCandidate(location, fullPath(folder + L"/../../Release/quorin_server"), L"build tree");
    return location;
}

ServerLocation findCliExecutable(const std::wstring& cliPath) { return findCliExecutable(cliPath, dlrFolder()); }

ServerLocation findCliExecutable(const std::wstring& cliPath, const std::wstring& moduleFolder) {
    ServerLocation location;
    if (!cliPath.empty()) {
        tryFullPath(location, cliPath, L"renderer parameter cli_path");
        return location;
    }
    const std::wstring fromEnvironment = getEnvW(L"QUORIN_CLI");
    if (!fromEnvironment.empty()) {
        tryFullPath(location, fromEnvironment, L"environment variable QUORIN_CLI");
        return location;
    }
    // An empty folder would turn the first candidate into "/quorincli", at the root.
    if (moduleFolder.empty()) return location;
    tryFullPath(location, moduleFolder + L"/quorincli", L"next to quorin.dlr") ||
        tryFullPath(location, moduleFolder + L"/bin/quorincli", L"installed bundle (<dlr>/bin)") ||
        tryFullPath(location, moduleFolder + L"/../../Release/quorincli", L"build tree (<dlr>/../../Release)");
    return location;
}

}  // namespace quorin::max
