/*
 * Runs a program with its standard output and error joined in one pipe, whose read end the object
 * owns. A caller alternates waitForOutput, which blocks until something arrives, with
 * readAvailable, which drains the pipe without blocking, and asks poll for the exit code. The end
 * of output and the end of the process are tracked separately, so either can be seen first.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace quorin {

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const Options& options,
                                                StartError& error) {
    error = {};
    int fds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
    // write end would hold back the end of data.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = {"pipe", errno};
        return std::nullopt;
    }
    const int readEnd = fds[0];
    const int writeEnd = fds[1];
    SpawnOptions spawn;
    spawn.stdoutFd = writeEnd;
    spawn.stderrFd = writeEnd;
    spawn.workingDirectory = options.workingDirectory;
    std::optional<Process> process = Process::spawn(argv, spawn, error);
    ::close(writeEnd);  // the child holds the only write ends now: end of data means they closed
    if (!process) {
        ::close(readEnd);
        return std::nullopt;
    }
    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    return ChildProcess(std::move(*process), readEnd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::move(other.process_)), outputFd_(other.outputFd_) {
    // Leaves the moved-from object nothing to close.
    other.outputFd_ = -1;
}

ChildProcess::~ChildProcess() {
    if (outputFd_ >= 0) ::close(outputFd_);
}

void ChildProcess::waitForOutput(std::chrono::milliseconds timeout) const {
    if (outputFd_ < 0) {
        // With the pipe closed there is nothing to poll, and returning at once would make a
        // caller's loop spin.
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
            // Output past `maxKept` is read and dropped, so a full pipe does not stall the child.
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
    process_.wait(0);
    return process_.exitCode();
}

bool ChildProcess::kill(std::chrono::milliseconds grace) {
    if (process_.wait(0)) return true;
    // 128 + 9 = 137.
    process_.terminate(128u + SIGKILL);  // reads as the signal's own code
    return process_.wait(static_cast<uint32_t>(grace.count()));
}

}  // namespace quorin
