#include "cli/dispatch.h"

#include <cstdio>
#include <exception>
#include <iterator>

#include "cli/args.h"
#include "cli/settings.h"
#include "cli/usage.h"
#include "common/error.h"

namespace quorin {

namespace {

// Commands that need the Vulkan engine exist only in builds with it.
#ifdef QUORIN_WITH_GPU
#define QUORIN_GPU_COMMAND(function) function
#else
#define QUORIN_GPU_COMMAND(function) nullptr
#endif

// One line per command. A command that has not been built yet stays listed with a null
// function, so its name is still recognised and refused with a clear message.
const CommandEntry kCommands[] = {
    {"render", QUORIN_GPU_COMMAND(cmdRender)},
    {"diff", cmdDiff},
    {"make-tests", cmdMakeTests},
    {"qsn-check", cmdQsnCheck},
    {"lut-check", QUORIN_GPU_COMMAND(cmdLutCheck)},
    {"qsn-roundtrip", cmdQsnRoundtrip},
    {"ipc-render", cmdIpcRender},
    {"ipc-interactive", nullptr},
    {"image-info", cmdImageInfo},
    {"bsdf-test", QUORIN_GPU_COMMAND(cmdBsdfTest)},
    {"m0-render", QUORIN_GPU_COMMAND(cmdM0Render)},
    {"oidn", QUORIN_GPU_COMMAND(cmdOidn)},
    {"rr", QUORIN_GPU_COMMAND(cmdRr)},
    {"info", QUORIN_GPU_COMMAND(cmdInfo)},
};

int runCommand(const Args& args) {
    if (args.command == "--version" || args.command == "version") {
        std::printf("quorincli %s\n", versionText());
        return 0;
    }
    if (const CommandEntry* entry = findCommand(args.command)) {
        if (!entry->function) throwError("command '" + args.command + "' is not available in this build yet");
        return entry->function(args);
    }
    printUsage(stdout);
    return args.command.empty() || args.command == "help" || args.command == "--help" ? 0 : 1;
}

}  // namespace

const CommandEntry* findCommand(const std::string& name) {
    for (const CommandEntry& entry : kCommands)
        if (name == entry.name) return &entry;
    return nullptr;
}

int runQuorinCli(int argc, const char* const* argv) {
    try {
        return runCommand(parseArgs(argc, argv));
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "[quorin] ERROR: %s\n", e.what());
    } catch (...) {
        // Nothing thrown may end the program without its error line.
        std::fflush(stdout);
        std::fprintf(stderr, "[quorin] ERROR: %s\n", "unexpected non-standard exception");
    }
    return 1;
}

}  // namespace quorin
