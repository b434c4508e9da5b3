/*
 * Starts a program with its output and errors on one pipe, then lets the owner collect that output
 * and the exit status without blocking. A started object owns two things, the unreaped child and
 * the read end of the pipe, and each is given up separately: the pipe when reading reaches its
 * end, the child when poll reaps it. Either can come first, so a caller that wants everything goes
 * on reading after the exit code is known. Destruction releases whatever is still held.
 */
#include "platform/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace quorin {

namespace {

// Ties the init and destroy calls together, so every return from start frees the action list;
// copying is barred because two copies would destroy the same list.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Folds a wait status into one number: exit code 3 stays 3, and an end by SIGKILL (9) gives 137,
// the same as a child that exits with 137 itself.
unsigned exitCodeOf(int status) {
    if (WIFEXITED(status)) return unsigned(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + unsigned(WTERMSIG(status));
    return 128u;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const Options& options,
                                                StartError& error) {
    error = {};
    if (argv.empty() || argv[0].empty()) {
        error = {"posix_spawn", ENOENT};
        return std::nullopt;
    }
    int fds[2];
    // Close-on-exec keeps programs started meanwhile by other threads from inheriting the write
    // end, which would hold the pipe open after this child has ended.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = {"pipe", errno};
        return std::nullopt;
    }
    const int readEnd = fds[0];
    const int writeEnd = fds[1];

    SpawnActions actions;
    // The child carries these out in the order added. `failed` keeps the first error and skips the
    // rest. Descriptors from 3 up may be closed only after the pipe has been copied to 1 and 2.
    int failed = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (!failed) failed = posix_spawn_file_actions_adddup2(actions.get(), writeEnd, 1);
    if (!failed) failed = posix_spawn_file_actions_adddup2(actions.get(), writeEnd, 2);
    if (!failed) failed = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (!failed && !options.workingDirectory.empty())
        failed = posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory.c_str());

    std::vector<char*> args;
    // These pointers refer to the strings in `argv`, which must stay unchanged until posix_spawn
    // returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (!failed) failed = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    ::close(writeEnd);  // the child holds the only write ends now: end of data means they closed
    if (failed) {
        ::close(readEnd);
        error = {"posix_spawn", failed};
        return std::nullopt;
    }
    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    return ChildProcess(pid, readEnd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), outputFd_(other.outputFd_), exitCode_(other.exitCode_) {
    // The emptied source then neither kills the child nor closes the pipe in its destructor.
    other.pid_ = -1;
    other.outputFd_ = -1;
}

ChildProcess::~ChildProcess() {
    // A child whose status is known has been given up already, and its id may belong to another
    // process by now, so it must not be signalled.
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (outputFd_ >= 0) ::close(outputFd_);
}

void ChildProcess::waitForOutput(std::chrono::milliseconds timeout) const {
    if (outputFd_ < 0) {
        // With the pipe closed there is nothing to wait on; sleeping keeps a caller's loop from
        // spinning until the child ends.
        std::this_thread::sleep_for(timeout);
        return;
    }
    pollfd p{outputFd_, POLLIN, 0};
    ::poll(&p, 1, int(timeout.count()));
}

bool ChildProcess::readAvailable(std::string& out, size_t maxKept) {
    if (outputFd_ < 0) return false;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(outputFd_, buffer, sizeof buffer);
        if (got > 0) {
            // The limit applies to the whole of `out`, not to one call: with maxKept 10 and 8
            // bytes present, a read of 5 adds 2. The size check also keeps the subtraction from
            // wrapping below zero.
            if (out.size() < maxKept) out.append(buffer, std::min(size_t(got), maxKept - out.size()));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        ::close(outputFd_);  // end of data, or an error that ends it
        outputFd_ = -1;
        return false;
    }
}

std::optional<unsigned> ChildProcess::poll() {
    // The system hands out the status once, so a known result is returned without another waitpid.
    if (exitCode_ || pid_ <= 0) return exitCode_;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == pid_) exitCode_ = exitCodeOf(status);
    else if (done < 0) exitCode_ = 128u;  // not our child any more: nothing left to wait for
    return exitCode_;
}

bool ChildProcess::kill(std::chrono::milliseconds grace) {
    // Reaps a child that has already ended, so it keeps its own exit code and no signal is sent.
    if (poll()) return true;
    ::kill(pid_, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!poll()) {
        // On a timeout the child stays unreaped; a later poll or the destructor collects it.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace quorin
