/*
 * Looks for the quorin_server executable in the renderer parameter, then an environment variable,
 * then folders around the plug-in. The first of the two explicit settings that is not empty
 * decides alone: if its file is missing, the search ends there instead of quietly picking another
 * server.
 */
#include "max/render/server_locator.h"

#include "max/render/paths.h"

namespace quorin::max {

namespace {

bool tryCandidate(ServerLocation& location, const std::wstring& candidate, const wchar_t* source) {
    // Recorded before the check, so misses are listed too; path and source are set on a hit alone.
    location.tried.push_back(candidate);
    if (!isExistingFile(candidate)) return false;
    location.path = candidate;
    location.source = source;
    return true;
}

}  // namespace

ServerLocation locateServer(const std::wstring& serverPathParameter) {
    return locateServer(serverPathParameter, dlrFolder());
}

ServerLocation locateServer(const std::wstring& serverPathParameter, const std::wstring& moduleFolder) {
    ServerLocation location;
    if (!serverPathParameter.empty()) {
        tryCandidate(location, serverPathParameter, L"renderer parameter server_path");
        return location;
    }
    const std::wstring fromEnvironment = getEnvW(L"QUORIN_SERVER");
    if (!fromEnvironment.empty()) {
        tryCandidate(location, fromEnvironment, L"environment variable QUORIN_SERVER");
        return location;
    }
    // Without the module's folder the candidates would be relative to the file system's root.
    const std::wstring& folder = moduleFolder;
    if (folder.empty()) return location;
    // The || chain stops at the first existing file, so order is priority.
    tryCandidate(location, folder + L"/quorin_server", L"next to quorin.dlr") ||
        tryCandidate(location, folder + L"/bin/quorin_server", L"installed bundle (<dlr>/bin)") ||
        tryCandidate(location, fullPath(folder + L"/../../Release/quorin_server"), L"build tree");
    return location;
}

}  // namespace quorin::max
