/*
 * Decides whether a server or CLI path from the renderer settings goes on to the locator. A path
 * that did not come from a scene passes unchanged. One that did must match, in absolute form, the
 * environment variable, the user's trusted entry or the default search's result; otherwise an
 * alert is posted and the path moves to the refused field. Both programs run through one routine,
 * driven by a constant record for each.
 */
#include "max/server/scene_programs.h"

#include "max/core/alerts.h"
#include "max/core/paths.h"
#include "max/core/user_settings.h"
#include "max/server/server_locator.h"

namespace quorin::max {

namespace {

struct Program {
    const wchar_t* parameter;
    const char* parameterUtf8;
    const wchar_t* environment;
    const wchar_t* executable;
    // Called with an empty parameter, this tells what would run had the scene named nothing. It
    // reads the environment variable first, so while that is set, the program beside the plug-in
    // is not what it returns.
    ServerLocation (*locateByDefault)(const std::wstring& parameter);
};

// The member's pointer type selects the one-argument overload of the locator.
constexpr Program kServer{L"server_path", "server_path", L"QUORIN_SERVER", L"quorin_server", &locateServer};
constexpr Program kCli{L"cli_path", "cli_path", L"QUORIN_CLI", L"quorincli", &findCliExecutable};

// Paths compare in their absolute form, so "/opt/q/./quorin_server" names "/opt/q/quorin_server".
bool samePath(const std::wstring& a, const std::wstring& b) {
    // An empty side matches nothing, so an unset variable, a missing entry or a failed default
    // search cannot approve a path.
    return !a.empty() && !b.empty() && fullPath(a) == fullPath(b);
}

ProgramPath pathToRun(const Program& program, const std::wstring& value, bool fromScene) {
    if (value.empty() || !fromScene) return {value, {}};
    if (samePath(value, getEnvW(program.environment)) || samePath(value, trustedProgram(program.parameterUtf8)))
        return {value, {}};
    // The program the plug-in finds itself (beside it, say): running it changes nothing.
    if (samePath(value, program.locateByDefault(L"").path)) return {value, {}};
    // The key holds parameter and path, such as "scene_cli_path:/tmp/quorincli", so another path
    // or the other parameter gets a key of its own.
    const std::wstring key = L"scene_" + std::wstring(program.parameter) + L":" + value;
    postAlert(key.c_str(), sceneProgramWarning(program.parameter, value));
    return {{}, value};
}

// Compares the text, not the pointers; any name other than "cli_path" selects the server's record.
const Program& programOf(const std::wstring& parameter) { return parameter == kCli.parameter ? kCli : kServer; }

}  // namespace

ProgramPath serverPathToRun(const RendererSettings& settings) {
    return pathToRun(kServer, settings.server_path, settings.server_path_from_scene);
}

ProgramPath cliPathToRun(const RendererSettings& settings) {
    return pathToRun(kCli, settings.cli_path, settings.cli_path_from_scene);
}

std::wstring sceneProgramWarning(const std::wstring& parameter, const std::wstring& path) {
    const Program& program = programOf(parameter);
    return L"The scene names the program " + path + L" in the renderer parameter " + parameter +
           L". A program named by a scene file is not run: Quorin looks for " + program.executable + L" as if " +
           parameter + L" were empty. To run that program, set " + parameter + L" yourself, or name it in " +
           program.environment + L" or in Quorin.ini ([TrustedPrograms] " + parameter + L"=" + path + L").";
}

}  // namespace quorin::max
