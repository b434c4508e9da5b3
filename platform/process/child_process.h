#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorin {

// One child program, started from an argument vector (argv[0] is its path, never searched on
// PATH; no shell sees the arguments). Standard input is /dev/null; standard output and error
// both go into one pipe that this object reads; the child inherits no other descriptor.
// A child still running when the object is destroyed is killed and reaped, so none outlives
// its owner or stays a zombie.
class ChildProcess {
public:
    struct Options {
        std::string workingDirectory;  // empty: the caller's
    };

    // Why a start failed: the step ("pipe" or "posix_spawn") and its errno value (ENOENT for
    // a missing program or working folder).
    struct StartError {
        const char* step = "";
        int code = 0;
    };

    // Starts the program; on failure returns nothing and fills `error`.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv, const Options& options,
                                             StartError& error);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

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
    ChildProcess(pid_t pid, int outputFd) : pid_(pid), outputFd_(outputFd) {}

    pid_t pid_ = -1;
    int outputFd_ = -1;
    std::optional<unsigned> exitCode_;
};

}  // namespace quorin
