#include "cli/flip_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "common/error.h"
#include "common/format.h"

extern char** environ;

namespace quorin {

namespace {

constexpr size_t kMaxKeptOutput = 16u << 20;

using Clock = std::chrono::steady_clock;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(std::min<long long>(left, 1000));
}

// Waits for the child until the deadline; false when it is still running then.
bool waitUntil(pid_t pid, Clock::time_point deadline, int& status) {
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return true;  // nothing left to wait for
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::string runFlipTool(const std::vector<std::string>& argv, unsigned long& exitCode, unsigned timeLimitMs) {
    exitCode = 0;
    if (argv.empty()) throwError("cannot start the FLIP tool (error 22)");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throwError("pipe failed");
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    if (spawned != 0) throwError(format("cannot start the FLIP tool (error %d)", spawned));
    writeEnd.reset();  // the program holds the only write end now: end of data means it closed it

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    std::string output;
    bool timedOut = false;
    for (;;) {
        pollfd p{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, msLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            if (Clock::now() >= deadline) {
                timedOut = true;
                break;
            }
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (output.size() < kMaxKeptOutput)
            output.append(buffer, std::min(size_t(got), kMaxKeptOutput - output.size()));
    }

    int status = 0;
    if (timedOut || !waitUntil(pid, deadline, status)) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throwError(format("the FLIP tool %s did not finish within %.1f s and was stopped", argv[0].c_str(),
                          timeLimitMs / 1000.0));
    }
    if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) exitCode = 128 + WTERMSIG(status);
    return output;
}

double parseFlipMean(const std::string& output) {
    const size_t at = output.size() >= 5 ? output.find("Mean:") : std::string::npos;
    if (at == std::string::npos) return -1;
    const char* start = output.c_str() + at + 5;
    char* end = nullptr;
    const double mean = std::strtod(start, &end);
    // No number at all, or one that cannot be an error mean, is a failed run.
    if (end == start || !std::isfinite(mean) || mean < 0) return -1;
    return mean;
}

}  // namespace quorin
