#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace quorin {

// One child program whose output this object reads (a Process, see process.h): standard input
// is /dev/null; standard output and error both go into one pipe; the child inherits no other
// descriptor. A child still running when the object is destroyed is killed and reaped, so none
// outlives its owner or stays a zombie.
class ChildProcess {
public:
    struct Options {
        std::string workingDirectory;  // empty: the caller's
    };

    // Why a start failed: the step ("pipe", "fork", "chdir" or "exec") and its errno value
    // (ENOENT for a missing program or working folder).
    using StartError = SpawnError;

    // Starts the program; on failure returns nothing and fills `error`.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv, const Options& options,
                                             StartError& error);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return static_cast<pid_t>(process_.pid()); }

    // Waits up to `timeout` for output to read (or for the write ends to close).
    void waitForOutput(std::chrono::milliseconds timeout) const;
    // Appends what can be read now, without blocking, keeping at most maxKept bytes in `out`
    // (the rest is read and dropped, so the child never blocks on a full pipe). False once the
    // pipe reached its end.
    bool readAvailable(std::string& out, size_t maxKept);

    // The exit code once the child has ended (128 + the signal number when a signal ended it);
    // nothing while it runs.
    std::optional<unsigned> poll();
    // Kills the child (SIGKILL) and waits up to `grace` for it to end; true when it has.
    bool kill(std::chrono::milliseconds grace);

private:
    ChildProcess(Process process, int outputFd) : process_(std::move(process)), outputFd_(outputFd) {}

    Process process_;
    int outputFd_ = -1;
};

}  // namespace quorin
