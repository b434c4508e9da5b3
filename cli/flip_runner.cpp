/*
 * Runs a child program under a deadline while collecting its output, and extracts the mean from
 * such text. The functions share no state. A non-zero exit code is handed back, not thrown, so
 * callers must check it.
 */
#include "cli/flip_runner.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "common/error.h"
#include "common/format.h"
#include "platform/child_process.h"

namespace quorin {

namespace {
constexpr size_t kMaxKeptOutput = 16u << 20;
using Clock = std::chrono::steady_clock;
}  // namespace

std::string runFlipTool(const std::vector<std::string>& argv, unsigned long& exitCode, unsigned timeLimitMs) {
    exitCode = 0;
    ChildProcess::StartError startError;
    std::optional<ChildProcess> child = ChildProcess::start(argv, {}, startError);
    if (!child) throwError(format("cannot start the FLIP tool (error %d)", startError.code));

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    std::string output;
    std::optional<unsigned> code;
    for (;;) {
        const bool open = child->readAvailable(output, kMaxKeptOutput);
        code = child->poll();
        // Exit alone does not end the loop: reading continues until the output closes, so late
        // text is kept. At the deadline, a known exit code still counts as success.
        if ((code && !open) || Clock::now() >= deadline) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Capped by the time left: with 80 ms remaining it waits at most 80, not 1000.
        if (open) child->waitForOutput(std::min(left, std::chrono::milliseconds(1000)));
        else std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
    if (!code) {
        child->kill(std::chrono::seconds(10));
        throwError(format("the FLIP tool %s did not finish within %.1f s and was stopped", argv[0].c_str(),
                          timeLimitMs / 1000.0));
    }
    exitCode = *code;
    return output;
}

double parseFlipMean(const std::string& output) {
    const size_t at = output.size() >= 5 ? output.find("Mean:") : std::string::npos;
    if (at == std::string::npos) return -1;
    // Skips the five characters of "Mean:"; strtod then passes over blanks, so "Mean: 0.25" gives
    // 0.25.
    const char* start = output.c_str() + at + 5;
    char* end = nullptr;
    const double mean = std::strtod(start, &end);
    // No number at all, or one that cannot be an error mean, is a failed run.
    if (end == start || !std::isfinite(mean) || mean < 0) return -1;
    return mean;
}

}  // namespace quorin
