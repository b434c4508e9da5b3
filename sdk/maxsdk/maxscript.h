#pragma once

// Running MAXScript text in the host.

#include "sdk/maxsdk/max_types.h"

class FPValue;

namespace MAXScript {
// Where a script comes from; the plug-in's own commands are non-embedded (2).
enum class ScriptSource : int { NotSpecified = 0, Embedded = 1, NonEmbedded = 2, Dynamic = 3 };
}  // namespace MAXScript

// Runs the script; true when it ran without error. With quietErrors an error is not shown to
// the user (and logged when logQuietErrors); `result` receives the script's value when given.
BOOL ExecuteMAXScriptScript(const MCHAR* script, MAXScript::ScriptSource source, BOOL quietErrors = FALSE,
                            FPValue* result = nullptr, BOOL logQuietErrors = TRUE);
