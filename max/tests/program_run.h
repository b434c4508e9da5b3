#pragma once

// Runs a program of the build (quorin_maxhost, exrheader, ...) and collects what it prints.

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process/child_process.h"

namespace quorin::max {

struct HostRun {
    unsigned exitCode = 0;
    std::string output;  // standard output and error together
};

inline std::string binDir() { return std::getenv("QUORIN_BIN_DIR"); }

// The program's exit code and output; 999 when it cannot start, 998 when it runs over 60 s.
inline HostRun runProgram(const std::vector<std::string>& argv, const std::string& workingDirectory = {}) {
    ChildProcess::StartError error;
    std::optional<ChildProcess> child = ChildProcess::start(argv, {workingDirectory}, error);
    if (!child) return {999, "cannot start " + argv[0]};
    HostRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const bool open = child->readAvailable(run.output, 1u << 20);
        if (const std::optional<unsigned> code = child->poll(); code && !open) {
            run.exitCode = *code;
            return run;
        }
        if (std::chrono::steady_clock::now() > deadline) return {998, argv[0] + " did not end"};
        child->waitForOutput(std::chrono::milliseconds(50));
    }
}

inline HostRun maxhost(const std::vector<std::string>& arguments, const std::string& workingDirectory = {}) {
    std::vector<std::string> argv = {binDir() + "/quorin_maxhost"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, workingDirectory);
}

}  // namespace quorin::max
