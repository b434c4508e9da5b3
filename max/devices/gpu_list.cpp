/*
 * Learns which GPUs the machine has by running the render server with --list-gpus and parsing its
 * tab-separated answer. On the first call or a refresh, gpuList has queryGpuList locate the
 * server, runGpuListQuery run it under a time limit and parseGpuListAnswer fill the result. A
 * failed step leaves an error text in that result, which is cached just like a success. The label
 * functions turn entries into text for the user. The cache has no lock, so calls must stay on one
 * thread.
 */
#include "max/devices/gpu_list.h"

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/utf8.h"
#include "max/core/device_spec.h"
#include "max/core/paths.h"
#include "max/core/plugin_log.h"
#include "max/core/renderer_identity.h"
#include "max/server/scene_programs.h"
#include "max/server/server_locator.h"
#include "platform/child_process.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/maxsdk/renderer.h"

namespace quorin::max {

namespace {

using namespace std::chrono_literals;

// More than any GPU list with its log lines; the rest is read and dropped.
constexpr size_t kMaxAnswerBytes = 4u << 20;

// The fields are views into the line and live no longer than its text. Empty fields are kept, and
// an empty line still gives one empty field, so the caller can read f[0] without a check.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// strtoul as the server's numbers are read: not a number reads as 0; a value beyond 32 bits
// reads as the largest.
uint32_t readIndex(std::string_view field) {
    const unsigned long value = std::strtoul(std::string(field).c_str(), nullptr, 10);
    return value > 0xFFFFFFFFul ? 0xFFFFFFFFu : uint32_t(value);
}

std::string formatLabel(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatLabel(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatLimited(255, format, args);
    va_end(args);
    return text;
}

std::wstring productionServerPath() {
    Interface* core = GetCOREInterface();
    Renderer* renderer = core ? core->GetRenderer(RS_Production, false) : nullptr;
    // Another production renderer gives an empty path, so locateServer gets no setting to go by.
    if (!renderer || renderer->ClassID() != kQuorinRendererClassId) return {};
    const RendererSettingsSource* quorin = quorinSettingsOf(renderer);
    // A path that came with a loaded scene is run only when the user's own settings name it.
    return quorin ? serverPathToRun(quorin->readSettings(0)).path : std::wstring();
}

}  // namespace

// Goes through the answer line by line and passes over lines with an unknown first field or an
// unexpected field count, such as log output. GPU and REQ lines count only after the header, and a
// REQ line reaches only GPUs already read. True needs both the header and END, so an answer cut
// off halfway is refused, though the entries read until then stay in the result.
bool parseGpuListAnswer(std::string_view answer, GpuListResult& result) {
    bool header = false;
    bool end = false;
    while (!answer.empty()) {
        const size_t feed = answer.find('\n');
        std::string_view line = answer.substr(0, feed);
        // A last line without a line feed takes all that is left, which also ends the loop.
        answer.remove_prefix(feed == std::string_view::npos ? answer.size() : feed + 1);
        // Without this a CRLF ending would leave the carriage return on the last field, and "END"
        // would not match.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> f = splitFields(line);
        const std::string_view kind = f[0];
        if (kind == "QGPU" && f.size() == 2) {
            // Any value but "1" clears the flag, so the GPU and REQ lines that follow are not read
            // under rules that may not fit them.
            header = f[1] == "1";
        } else if (kind == "GPU" && f.size() == 8 && header) {
            GpuEntry gpu;
            gpu.index = readIndex(f[1]);
            gpu.uuid = normalizeDeviceSpec(std::string(f[2]));
            gpu.luidText = f[3];
            gpu.memoryMiB = std::strtoull(std::string(f[4]).c_str(), nullptr, 10);
            gpu.rayTracing = f[5] == "1";
            gpu.displayAttached = f[6] == "1";
            gpu.name = f[7];
            // The UUID later serves as the render_device value, so an entry whose UUID is no
            // device spec is dropped.
            if (isDeviceSpec(gpu.uuid)) result.gpus.push_back(std::move(gpu));
        } else if (kind == "REQ" && f.size() == 6 && header) {
            const uint32_t index = readIndex(f[1]);
            for (GpuEntry& gpu : result.gpus) {
                if (gpu.index != index) continue;
                gpu.driverVersion = f[2];
                gpu.supported = f[4] == "1";
                // A reason is kept only for an unsupported GPU, whatever the line carries.
                gpu.reason = gpu.supported ? std::string() : std::string(f[5]);
            }
        } else if (kind == "MINDRIVER" && f.size() == 2) {
            result.minDriver = f[1];
        } else if (kind == "AUTO" && f.size() == 2) {
            // The server's "-" stands for no automatic choice and is stored as empty, which is
            // what the labels and the info text test for.
            result.autoUuid = f[1] == "-" ? std::string() : normalizeDeviceSpec(std::string(f[1]));
        } else if (kind == "END" && f.size() == 1) {
            end = true;
        }
    }
    return header && end;
}

GpuListResult runGpuListQuery(const std::wstring& serverPath, std::chrono::milliseconds timeLimit) {
    GpuListResult result;
    result.serverPath = serverPath;
    const std::string cannotRun = "cannot run " + toUtf8(serverPath) + " --list-gpus";
    // The path may come from the user's environment: only a regular executable file runs, and
    // by its absolute path, since the child starts in the program's own folder.
    std::error_code noPath;
    const std::filesystem::path absolute = std::filesystem::absolute(toUtf8(serverPath), noPath);
    // If no absolute path can be formed, the path is tried as given.
    const std::wstring program = noPath ? serverPath : toWide(absolute.string());
    if (!isExecutableFile(program)) {
        result.error = cannotRun;
        return result;
    }
    ChildProcess::StartError startError;
    std::optional<ChildProcess> child =
        ChildProcess::start({toUtf8(program), "--list-gpus"}, {toUtf8(parentDirectory(program))}, startError);
    if (!child) {
        result.error = std::string(startError.step) == "pipe" ? "pipe failed" : cannotRun;
        return result;
    }

    // Read while it runs, so it never blocks on a full pipe.
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    unsigned exitCode = 0;
    for (;;) {
        child->readAvailable(answer, kMaxAnswerBytes);
        if (const std::optional<unsigned> code = child->poll()) {
            // Reads once more after the exit: output written between the read above and the end of
            // the process would otherwise be lost, and with it perhaps the END line.
            child->readAvailable(answer, kMaxAnswerBytes);
            exitCode = *code;
            break;
        }
        // Tested after poll, so a process that has finished by now still counts, even past the
        // limit.
        if (std::chrono::steady_clock::now() - start > timeLimit) {
            child->kill(5000ms);
            // The limit is shown in seconds: 1500 ms reads as "1.5 s".
            result.error =
                formatString("quorin_server --list-gpus did not answer within %g s", timeLimit.count() / 1000.0);
            return result;
        }
        // Waits in steps of 50 ms instead of spinning; the exit and the time limit are looked at
        // again after each one.
        child->waitForOutput(50ms);
    }

    const bool complete = parseGpuListAnswer(answer, result);
    // Both are needed: a full answer from a process that then failed is refused, and so is exit
    // code 0 without the END line.
    result.ok = complete && exitCode == 0;
    if (!result.ok) result.error = formatString("quorin_server --list-gpus failed (exit code %u)", exitCode);
    return result;
}

GpuListResult queryGpuList() {
    const ServerLocation location = locateServer(productionServerPath());
    if (location.path.empty()) {
        GpuListResult result;
        result.error = "quorin_server not found (it lists the GPUs; set server_path or QUORIN_SERVER)";
        return result;
    }
    return runGpuListQuery(location.path, kGpuListTimeLimit);
}

// Hands out the cache itself, so a refresh also changes what earlier callers still refer to, and
// pointers to its entries become invalid.
GpuListResult& gpuList(bool refresh) {
    static GpuListResult cache;
    static bool filled = false;
    if (!filled || refresh) {
        cache = queryGpuList();
        // Set after a failed query too: a missing server is not searched for again on every call,
        // only on a refresh.
        filled = true;
    }
    return cache;
}

std::string formatGpuLabel(const GpuEntry& gpu) {
    // Adding 512 rounds to the nearest GB: 24564 MiB gives 25076 / 1024 = 24, where plain division
    // would give 23.
    return formatLabel("%s (%llu GB, %s%s%s)", gpu.name.c_str(), (unsigned long long)((gpu.memoryMiB + 512) / 1024),
                       gpu.displayAttached ? "display GPU" : "headless", gpu.rayTracing ? "" : ", no ray tracing",
                       gpu.supported ? "" : ", not supported");
}

std::string deviceLabel(const std::string& spec, const GpuListResult& list) {
    // The UUIDs in the list were normalised when parsed, so the spec must be as well for the
    // comparison to match.
    const std::string normal = normalizeDeviceSpec(spec);
    const auto find = [&](const std::string& uuid) -> const GpuEntry* {
        for (const GpuEntry& gpu : list.gpus)
            if (gpu.uuid == uuid) return &gpu;
        return nullptr;
    };
    if (normal == "auto") {
        if (const GpuEntry* chosen = find(list.autoUuid)) return "Auto: " + formatGpuLabel(*chosen);
        // Only a query that worked can show that no supported GPU exists; after a failed one the
        // label makes no such claim.
        return list.ok ? "Auto (no supported NVIDIA RTX GPU found)" : "Auto";
    }
    if (const GpuEntry* gpu = find(normal)) return formatGpuLabel(*gpu);
    // The same distinction: "Missing" needs a list that was really read, otherwise the bare spec
    // is shown.
    return list.ok ? "Missing: " + normal : normal;
}

}  // namespace quorin::max
