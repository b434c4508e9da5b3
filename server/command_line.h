#pragma once

// quorin_server's command line: the options, the two stand-alone queries, the usage text and
// the exit codes every way out of the program ends with.

#include <cstdint>
#include <string>

namespace quorin::server {

inline constexpr const char* kServerVersion = "0.6.2";

// The process exit codes.
enum ServerExitCode : int {
    kExitOk = 0,        // BYE_, --version, --list-gpus
    kExitUsage = 1,     // bad command line, unknown --fault, no --pipe
    kExitNoClient = 2,  // pipe not opened or not the client's, no HELO in time
    kExitVersionMismatch = 3,
    kExitGpuFailed = 4,  // GPU selection or device creation
    kExitParentGone = 5,
    kExitConnectionLost = 6,
    kExitDeviceLost = 7,      // the GPU failed during a request; any exception that escapes
    kExitPipeCloseFault = 8,  // the test fault pipe_close_load ended the session
};

// The server's test faults, in their documented order.
inline constexpr const char* kServerFaults[] = {"device_lost",     "oom",       "garbage_reply", "truncated_reply",
                                                "pipe_close_load", "old_minor", "refuse_load"};
bool isServerFault(const std::string& name);

struct ServerOptions {
    std::string pipe;  // empty: none given
    std::string gpu = "auto";
    uint32_t parent = 0;  // 0: none; may be a number that names no process (see parseParentId)
    bool validation = false;
    bool listGpus = false;
    std::string fault;  // empty: none
};

// What the command line asks for. A query or a refusal comes with the text to print and the
// exit code; kServe carries the options of a session.
struct CommandLine {
    enum Action { kServe, kListGpus, kExit } action = kExit;
    ServerOptions options;
    std::string out;  // for standard output
    std::string err;  // for standard error
    int exitCode = kExitOk;
};

// Reads the arguments left to right (argv[0] is the program); an option given twice keeps its
// last value, and --version answers at the moment it is met.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The usage text, two lines.
const char* usageText();

// --parent as a 32-bit strtoul reads it: leading blanks, an optional sign, decimal digits up to
// the first other character; no digits read as 0, a value past 4294967295 saturates there and a
// minus sign negates modulo 2^32. The result may be no valid process id; the caller treats such
// a parent as gone.
uint32_t parseParentId(const char* text);

}  // namespace quorin::server
