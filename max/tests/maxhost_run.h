#pragma once

// Runs build/bin/quorin_maxhost (found through QUORIN_BIN_DIR) from a test, with its standard
// output and error as one text, in the order it wrote them.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/patience.h"
#include "platform/child_process.h"

namespace quorin::max {

struct HostRun {
    unsigned exitCode = 0;
    std::string output;  // standard output and error together
};

inline std::string binDir() { return std::getenv("QUORIN_BIN_DIR"); }

// Runs quorin_maxhost with the arguments in the working directory (empty: this process's); 999
// when it cannot start, 998 when it runs over `limit` (only a guard against a hang: a render on
// the software RTX device may first compile its pipelines for many seconds).
inline HostRun maxhost(const std::vector<std::string>& arguments, const std::string& workingDirectory = {},
                       std::chrono::milliseconds limit = quorin::testing::kPatience) {
    std::vector<std::string> argv = {binDir() + "/quorin_maxhost"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess::StartError error;
    std::optional<ChildProcess> child = ChildProcess::start(argv, {workingDirectory}, error);
    if (!child) return {999, "cannot start quorin_maxhost"};
    HostRun run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const bool open = child->readAvailable(run.output, 1u << 20);
        if (const std::optional<unsigned> code = child->poll(); code && !open) {
            run.exitCode = *code;
            return run;
        }
        if (std::chrono::steady_clock::now() > deadline) return {998, "quorin_maxhost did not end"};
        child->waitForOutput(std::chrono::milliseconds(50));
    }
}

}  // namespace quorin::max
