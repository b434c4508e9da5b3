#pragma once

// Child processes and their supervision: the one place where this project starts programs.
//
// A child is started from an argument vector (argv[0] is its path, used as given: never searched
// on PATH, no shell). It gets exactly three descriptors, the standard ones, and nothing else of
// ours; its signal dispositions and mask start at their defaults. A start that fails in the child
// (a missing folder, a program that cannot be executed) is reported to the caller with the step
// and its errno value, never as a child that exits at once.
//
// A Process is the handle of one started child: its id and a process descriptor (pidfd) taken
// right after the fork, so waits never race with the reuse of the id. The first wait that sees
// the end keeps the exit status (the system hands it out only once). A child still running when
// its Process goes is killed and reaped: no child outlives its handle, none stays a zombie.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorin {

struct SpawnOptions {
    // The child's standard descriptors; -1 gives it /dev/null. The caller keeps its own copies.
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    // The child's working folder; empty: the caller's. A relative argv[0] is resolved in the
    // child's folder, so pass an absolute path together with a folder.
    std::string workingDirectory;
    // SIGKILL reaches the child when this process ends, even when it is killed. The system ties
    // this signal to the thread that started the child, not to the process, so it is armed only
    // for children started from the main thread (whose return ends the process); a child started
    // from any other thread must watch its parent itself, as quorin_server does with --parent.
    bool killWithParent = false;
    // The child leads a process group of its own, so that the programs it starts in turn can be
    // signalled together with it (see askGroupToEnd and killGroup). Whatever is left of the group
    // when its Process goes is killed with it, even after the child itself has ended.
    bool ownProcessGroup = false;
};

// Why a start failed: the step ("pipe", "fork", "setpgid", "chdir" or "exec") and its errno
// value (ENOENT for a missing program or folder).
struct SpawnError {
    const char* step = "";
    int code = 0;
};

class Process {
public:
    static std::optional<Process> spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                                        SpawnError& error);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    uint32_t pid() const;
    // The process descriptor (readable once the child has ended), or -1 where the system has none.
    int handle() const;

    // Waits up to `timeoutMs` for the child to end; true once it has (the status is then kept).
    bool wait(uint32_t timeoutMs);
    // The exit code once the child has ended: its own, the code given to terminate, or 128 + the
    // number of another signal that ended it.
    std::optional<unsigned> exitCode() const;

    // How the child ended, which the exit code alone cannot tell (a child's own exit code 137
    // and a SIGKILL read alike).
    struct Ending {
        enum class Kind {
            Exited,      // it exited by itself; code is its exit code
            Terminated,  // ended through terminate (or terminateProcessById); code is the one given
            Signalled,   // another signal ended it; code is 128 + signal
        };
        Kind kind = Kind::Exited;
        unsigned code = 0;
        int signal = 0;  // the signal that ended it; 0 when it exited
        // Not 0 when the status was lost: the errno value of the wait that failed (the status
        // went to another waiter, or SIGCHLD is ignored). The ending then reads as an exit
        // with code 128.
        int waitError = 0;
    };
    std::optional<Ending> ending() const;

    // Ends the child at once (SIGKILL); it then reports `exitCode` as its exit code, like a
    // process terminated with that code. A child that has already ended keeps its own status.
    void terminate(unsigned exitCode);

    // For a child started with ownProcessGroup: asks every process of its group to end (SIGTERM),
    // which each may handle or ignore; killGroup ends them all at once (SIGKILL). Neither waits.
    // 0 or an errno value: ESRCH when none of the group is left, EINVAL for a child without a
    // group of its own.
    int askGroupToEnd();
    int killGroup();

    struct State;

private:
    explicit Process(std::unique_ptr<State> state);
    void release();

    std::unique_ptr<State> state_;
};

// Ends the process with this id at once (SIGKILL), as a process opened by its id and terminated
// with `exitCode`: when it is a child that a Process of this program supervises, that Process
// reports `exitCode`. 0 or an errno value (ESRCH: no such process).
int terminateProcessById(uint32_t pid, unsigned exitCode);

}  // namespace quorin
