/*
 * Turns the process arguments into one CommandLine: a session to serve, a GPU listing, or an exit
 * with its text and code. parseCommandLine fills the options in a single pass and builds refusals
 * and the version answer with exitWith, so nothing here prints or ends the process. Fault names
 * are checked against kServerFaults, and the parent id goes through parseParentId.
 */
#include "server/command_line.h"

#include <cctype>
#include <cstring>

#include "common/format.h"

namespace quorin::server {

namespace {

constexpr const char* kUsage =
    "usage: quorin_server --pipe <\\\\.\\pipe\\name> [--gpu auto|<uuid>] [--parent <pid>] [--validation] "
    "[--fault <kind>]\n"
    "       quorin_server --list-gpus | --version\n";

// The options keep their defaults here, so whatever was parsed before the exit is dropped.
CommandLine exitWith(int code, std::string out, std::string err) {
    CommandLine result;
    result.action = CommandLine::kExit;
    result.exitCode = code;
    result.out = std::move(out);
    result.err = std::move(err);
    return result;
}

}  // namespace

bool isServerFault(const std::string& name) {
    for (const char* fault : kServerFaults)
        if (name == fault) return true;
    return false;
}

const char* usageText() { return kUsage; }

uint32_t parseParentId(const char* text) {
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint64_t value = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Clamping at once keeps the next step inside 64 bits (4294967295 * 10 + 9 fits), so
        // digits of any length cannot wrap. Saturation also wins over a minus sign.
        if (value > UINT32_MAX) saturated = true, value = UINT32_MAX;
    }
    if (saturated) return UINT32_MAX;
    // Unsigned subtraction wraps: "-5" gives 4294967291, and a lone "-" gives 0.
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    ServerOptions& options = result.options;
    if (argc <= 1) {
        return exitWith(kExitUsage, "",
                        "quorin_server: --pipe is required (the server is started by quorin.dlr or quorincli "
                        "ipc-render)\n");
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Later arguments are not looked at, but an error further left has already returned.
        if (arg == "--version") return exitWith(kExitOk, format("quorin_server %s\n", kServerVersion), "");
        if (arg == "--validation") {
            options.validation = true;
        } else if (arg == "--list-gpus") {
            options.listGpus = true;
        } else if (arg == "--pipe" || arg == "--gpu" || arg == "--parent" || arg == "--fault") {
            if (i + 1 >= argc) return exitWith(kExitUsage, "", kUsage);
            const char* value = argv[++i];
            if (arg == "--pipe") options.pipe = value;
            else if (arg == "--gpu") options.gpu = value;
            else if (arg == "--parent") options.parent = parseParentId(value);
            else if (!isServerFault(value))
                return exitWith(kExitUsage, "", format("quorin_server: unknown --fault '%s'\n", value));
            else options.fault = value;
        } else {
            return exitWith(kExitUsage, "", kUsage);
        }
    }
    // Tested after the loop, so a bad argument behind --list-gpus is still refused, and before the
    // pipe check, because a listing needs no pipe.
    if (options.listGpus) {
        result.action = CommandLine::kListGpus;
        return result;
    }
    // An empty --pipe value is refused like a missing one.
    if (options.pipe.empty()) {
        return exitWith(kExitUsage, "",
                        "quorin_server: --pipe is required (the server is started by quorin.dlr or quorincli "
                        "ipc-render)\n");
    }
    result.action = CommandLine::kServe;
    return result;
}

}  // namespace quorin::server
