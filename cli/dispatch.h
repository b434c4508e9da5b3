#pragma once

#include <string>

#include "cli/commands.h"

namespace quorin {

struct CommandEntry {
    const char* name;
    CommandFunction function;  // null while the command is not part of this build
};

// The command with exactly this name (case-sensitive), or null when there is none.
const CommandEntry* findCommand(const std::string& name);

// The whole program: parse, answer --version, dispatch, usage, and the error line.
int runQuorinCli(int argc, const char* const* argv);

}  // namespace quorin
