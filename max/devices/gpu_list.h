#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::max {

// One GPU of the render server's GPU list.
struct GpuEntry {
    uint32_t index = 0;    // as the server numbers it
    std::string uuid;      // its device spec, normalised
    std::string luidText;  // kept, never shown
    std::string name;
    uint64_t memoryMiB = 0;
    bool rayTracing = false;
    bool displayAttached = false;
    std::string driverVersion;  // from its requirement line; empty until one arrives
    bool supported = true;      // until a requirement line says otherwise
    std::string reason;         // why it is not supported
};

// The outcome of one query. A failed query keeps what it parsed before it failed; look at
// `ok` before trusting `gpus`.
struct GpuListResult {
    bool ok = false;
    std::string error;
    std::vector<GpuEntry> gpus;
    std::string autoUuid;     // the device "auto" resolves to; empty when none
    std::wstring serverPath;  // the executable that was run
    std::string minDriver;
};

// The time the server gets to answer before it is killed.
inline constexpr std::chrono::milliseconds kGpuListTimeLimit{30000};

// Runs `quorin_server --list-gpus` (found by locateServer from the production renderer's
// server_path) and parses its answer. Failures come back in the result, never as exceptions.
GpuListResult queryGpuList();
// The same with the executable and the time limit given.
GpuListResult runGpuListQuery(const std::wstring& serverPath, std::chrono::milliseconds timeLimit);
// Parses the server's answer into `result`; true when it held a current header ("QGPU", "1")
// and an "END" line. Lines of any other kind (the server's log lines among them) are skipped.
bool parseGpuListAnswer(std::string_view answer, GpuListResult& result);

// The process's last answer, good or failed; queried first when there is none or on refresh.
GpuListResult& gpuList(bool refresh);

// "<name> (<size> GB, display GPU|headless[, no ray tracing][, not supported])", at most 255
// bytes.
std::string formatGpuLabel(const GpuEntry& gpu);
// What a device list shows for a spec: the GPU's label, "Auto: " + the label of the GPU
// "auto" chooses, or the texts for a spec the list does not hold.
std::string deviceLabel(const std::string& spec, const GpuListResult& list);

}  // namespace quorin::max
