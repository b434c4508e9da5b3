#pragma once

// Programs named by a scene file. The renderer parameters server_path and cli_path are saved
// with the scene, so a scene from someone else could name a program of theirs for Render to
// run. A path that came with a loaded scene is run only when the user's own settings name the
// same program: the environment (QUORIN_SERVER, QUORIN_CLI) or the user settings file's
// section "TrustedPrograms" (keys server_path and cli_path). Otherwise the user is warned once
// for that path and the program is found as if the parameter were empty. The parameters stay
// in the block as they were, so the scene saves and loads unchanged.

#include <string>

#include "max/core/renderer_settings.h"

namespace quorin::max {

struct ProgramPath {
    std::wstring path;     // for the locator: the parameter, or empty
    std::wstring refused;  // the path a loaded scene named that is not run; empty when none
};

// The server_path and cli_path a session may run.
ProgramPath serverPathToRun(const RendererSettings& settings);
ProgramPath cliPathToRun(const RendererSettings& settings);

// The warning for a refused path of the parameter ("server_path" or "cli_path").
std::wstring sceneProgramWarning(const std::wstring& parameter, const std::wstring& path);

}  // namespace quorin::max
