/*
 * Drives an interactive job from the calling thread and times how soon a change shows in a frame.
 * Waiting is done in loops around pump, which fills the poll and turns a lost connection into an
 * exception. A frame counts once its notice reflects the awaited request id or a later one, so a
 * skipped intermediate frame does no harm.
 */
#include "cli/interactive_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/error.h"
#include "common/log.h"

namespace quorin {

namespace {

constexpr uint32_t kFramePumpMs = 2;
constexpr uint32_t kSettlePumpMs = 5;
constexpr double kSettleMs = 60;
constexpr double kEditTimeoutMs = 10000;

void pump(PollContext& context, uint32_t waitMs) {
    if (!context.connection.pumpInteractive(context.poll, waitMs, context.hooks, context.error))
        throwError("server lost: " + context.error);
}

void logErrors(const ipc::InteractivePoll& poll) {
    // errors and errorCodes are read in parallel, so entry i of one must belong to entry i of the
    // other.
    for (size_t i = 0; i < poll.errors.size(); ++i)
        log("EROR (request %llu, code %u): %s", static_cast<unsigned long long>(poll.errors[i].requestId),
            poll.errorCodes[i], poll.errors[i].text.c_str());
}

bool frameReflects(const ipc::InteractivePoll& poll, uint64_t minFrameId) {
    return poll.frameReady && poll.notice.reflectsRequestId >= minFrameId;
}

}  // namespace

void printTestLine(int& failures, const std::string& check, bool pass, const std::string& detail) {
    std::printf("M5A %s %s %s\n", pass ? "PASS" : "FAIL", check.c_str(), detail.c_str());
    std::fflush(stdout);
    if (!pass) ++failures;
}

double monotonicMs() {
    return double(
               std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count()) /
           1e6;
}

double waitForFrame(PollContext& context, uint64_t minFrameId, double startMs, double timeoutMs) {
    for (;;) {
        pump(context, kFramePumpMs);
        logErrors(context.poll);
        // The frame is tested before the clock, so one that arrives in the last pump still counts
        // even if the timeout has just passed.
        if (frameReflects(context.poll, minFrameId)) return monotonicMs() - startMs;
        if (monotonicMs() - startMs > timeoutMs) return -1;
    }
}

double pumpFor(PollContext& context, double ms) {
    const double start = monotonicMs();
    while (monotonicMs() - start < ms) pump(context, kSettlePumpMs);
    return monotonicMs() - start;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1.0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 before the cut rounds to the nearest index. With four values, p 0.5 gives 1.5 +
    // 0.5 = 2, the upper of the middle two, and p 0.9 gives 2.7 + 0.5 = 3.2, cut to 3.
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void measureEditLatency(LatencyContext& context, const std::string& kind, const Edit& edit) {
    // A second call with the same kind appends to the values already there, and the summary then
    // covers both.
    std::vector<double>& values = context.table[kind];
    for (unsigned i = 0; i < context.edits; ++i) {
        const double settleStart = monotonicMs();
        while (monotonicMs() - settleStart < kSettleMs) pump(context.settle, kSettlePumpMs);

        // The clock starts before the edit is issued, so the time spent in edit itself is part of
        // the latency.
        const double start = monotonicMs();
        const uint64_t id = edit(i);
        double latency = -1;
        for (;;) {
            pump(context.wait, kFramePumpMs);
            logErrors(context.wait.poll);
            if (frameReflects(context.wait.poll, id)) {
                latency = monotonicMs() - start;
                break;
            }
            if (monotonicMs() - start > kEditTimeoutMs) break;
        }
        if (latency < 0) {
            // Latencies measured before the timeout stay in the table, but the summary line is not
            // logged.
            printTestLine(context.failures, kind, false, "no frame within 10 s");
            return;
        }
        values.push_back(latency);
    }
    log("M5A latency %s: n=%zu median %.1f ms p90 %.1f max %.1f", kind.c_str(), values.size(), percentile(values, 0.5),
        percentile(values, 0.9), percentile(values, 1.0));
}

}  // namespace quorin
