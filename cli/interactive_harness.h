#pragma once

// How ipc-interactive watches a running interactive job: the check line, waiting for the first
// frame that shows a change, keeping the job's messages flowing, and the latency of one kind of
// edit. Everything pumps the connection on the calling thread.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ipc/server_connection.h"

namespace quorin {

// "M5A PASS|FAIL <check> <detail>", flushed at once; a FAIL counts in `failures`.
void printTestLine(int& failures, const std::string& check, bool pass, const std::string& detail);

// The objects every pump of the job goes through.
struct PollContext {
    ipc::ServerConnection& connection;
    ipc::InteractivePoll& poll;
    const ipc::RenderHooks& hooks;
    std::string& error;
};

// Milliseconds of the steady clock.
double monotonicMs();

// Pumps until a frame reflecting request `minFrameId` or later arrives (milliseconds since
// `startMs`), or timeoutMs has passed (-1). Logs each EROR it sees; a lost server throws.
double waitForFrame(PollContext& context, uint64_t minFrameId, double startMs, double timeoutMs);
// Pumps for `ms`, dropping what arrives; returns the time it took.
double pumpFor(PollContext& context, double ms);

// The value at fraction p of the sorted values (index p (n - 1) + 0.5, cut); -1 for none.
double percentile(std::vector<double> values, double p);

using LatencyTable = std::map<std::string, std::vector<double>>;

struct LatencyContext {
    LatencyTable& table;
    const unsigned& edits;
    PollContext& settle;
    PollContext& wait;
    int& failures;
};

// An edit: its number in, the id of the request that carries it out.
using Edit = std::function<uint64_t(unsigned)>;

// Runs `edits` edits of one kind, each after a short settle, and records how long each took
// to show in a frame. A change that never shows within 10 s fails the kind and ends it.
void measureEditLatency(LatencyContext& context, const std::string& kind, const Edit& edit);

}  // namespace quorin
