#include "platform/detached_process.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/file_status.h"
#include "platform/process.h"

namespace quorin {

namespace {

// The program a shell would run for `name`: the name itself when it holds a "/", else the first
// executable regular file of that name in a PATH folder; empty when there is none.
std::string programOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry is the working folder, which we never take programs from.
        if (!folder.empty()) {
            const std::string candidate = std::string(folder) + "/" + name;
            os::FileStatus status;
            if (os::statusOf(candidate, status) == 0 && status.isRegular() &&
                os::mayAccess(candidate, os::FileAccess::Execute))
                return candidate;
        }
        if (colon == std::string_view::npos) return {};
        folders.remove_prefix(colon + 1);
    }
}

}  // namespace

std::optional<pid_t> startDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    std::vector<std::string> resolved = argv;
    resolved[0] = programOnPath(argv[0]);
    if (resolved[0].empty()) return std::nullopt;
    SpawnError error;
    std::optional<Process> process = Process::spawn(resolved, SpawnOptions{}, error);
    if (!process) return std::nullopt;
    const pid_t pid = pid_t(process->pid());
    // The handle waits on a thread of its own until the program ends, however late: then it is
    // reaped and the handle has nothing left to kill.
    std::thread([child = std::move(*process)]() mutable {
        while (!child.wait(60000)) {}
    }).detach();
    return pid;
}

}  // namespace quorin
