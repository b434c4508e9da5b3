#include "max/render/cli_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/utf8.h"
#include "max/core/paths.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/handles.h"

extern char** environ;

namespace quorin::max {

namespace {

constexpr uint32_t kPollMs = 50;
constexpr uint32_t kTermGraceMs = 2000;     // SIGTERM to SIGKILL
constexpr uint32_t kEndWaitMs = 10000;      // the longest wait for a terminated child
constexpr size_t kReadPiece = 8192;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { os::closeFd(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        os::closeFd(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The started child and its group; whatever of the group is still alive when this goes is
// killed, and the child reaped.
class ChildGroup {
public:
    explicit ChildGroup(pid_t pid) : pid_(pid) {}
    ~ChildGroup() {
        ::kill(-pid_, SIGKILL);
        if (!reaped_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;

    // 1: ended (status kept), 0: still running, -1: the wait failed (errno).
    int poll() {
        if (reaped_) return 1;
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (done < 0) return -1;
        if (done == 0) return 0;
        reaped_ = true;
        status_ = status;
        return 1;
    }
    // Waits up to `ms` for the end; true when it came.
    bool waitEnd(uint32_t ms) {
        const uint64_t deadline = os::tickMs() + ms;
        for (;;) {
            if (poll() != 0) return true;
            if (os::tickMs() >= deadline) return false;
            os::sleepMs(5);
        }
    }
    void signalGroup(int signal) { ::kill(-pid_, signal); }
    unsigned exitCode() const {
        if (WIFEXITED(status_)) return unsigned(WEXITSTATUS(status_));
        if (WIFSIGNALED(status_)) return 128u + unsigned(WTERMSIG(status_));
        return 128u;
    }

private:
    pid_t pid_;
    bool reaped_ = false;
    int status_ = 0;
};

// posix_spawn's two attribute objects, ended with the scope.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// Sets up the child: /dev/null in, the log out and err, nothing else inherited, its own group,
// default signal handling, the executable's folder as its working folder. 0 or an errno value.
int prepareSpawn(SpawnSetup& setup, int logFd, const std::string& folder) {
    int error = 0;
    auto step = [&](int result) {
        if (error == 0 && result != 0) error = result;
    };
    step(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0));
    step(posix_spawn_file_actions_adddup2(&setup.actions, logFd, 1));
    step(posix_spawn_file_actions_adddup2(&setup.actions, logFd, 2));
    step(posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3));
    step(posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str()));
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    step(posix_spawnattr_setsigdefault(&setup.attributes, &all));
    step(posix_spawnattr_setsigmask(&setup.attributes, &none));
    step(posix_spawnattr_setpgroup(&setup.attributes, 0));
    step(posix_spawnattr_setflags(&setup.attributes,
                                  POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    return error;
}

}  // namespace

std::wstring systemErrorTextW(int code) {
    std::wstring text = L"system error " + std::to_wstring(code);
    const std::string reason = os::errorMessage(code);
    if (!reason.empty()) text += L" (" + toWide(reason) + L")";
    return text;
}

void readLinesFromFile(int fd, std::string& pending, const std::function<void(const std::string&)>& line) {
    char piece[kReadPiece];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(piece, size_t(got));
    }
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string text = pending.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (line) line(text);
    }
    pending.erase(0, start);
}

ChildProcessResult runChildProcess(const std::wstring& exe, const std::vector<std::wstring>& arguments,
                                   const std::wstring& logPath, const ChildProcessHooks& hooks) {
    ChildProcessResult result;
    const std::string logFile = toUtf8(logPath);
    Fd log(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (log.get() < 0) {
        result.error = L"cannot create the log file " + logPath + L": " + systemErrorTextW(errno);
        return result;
    }
    Fd reader(::open(logFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (reader.get() < 0) {
        result.error = L"cannot open /dev/null / the log file for reading: " + systemErrorTextW(errno);
        return result;
    }

    SpawnSetup setup;
    if (const int error = prepareSpawn(setup, log.get(), toUtf8(parentDirectory(exe)))) {
        result.error = L"cannot set up the child process attributes: " + systemErrorTextW(error);
        return result;
    }
    const std::string program = toUtf8(exe);
    std::vector<std::string> argv = {program};
    for (const std::wstring& argument : arguments) argv.push_back(toUtf8(argument));
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid = -1;
    if (const int error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, args.data(), environ)) {
        result.error = L"cannot start " + exe + L": " + systemErrorTextW(error);
        return result;
    }
    result.pid = uint32_t(pid);
    ChildGroup child(pid);
    log.reset();

    std::string pending;
    const auto drain = [&] {
        readLinesFromFile(reader.get(), pending, hooks.line);
    };
    const auto finishOutput = [&] {
        drain();
        if (!pending.empty() && hooks.line) hooks.line(pending);
        pending.clear();
    };
    for (;;) {
        const int state = child.poll();
        if (state == 1) {
            finishOutput();
            result.status = 0;
            result.exitCode = child.exitCode();
            return result;
        }
        if (state < 0) {
            const int error = errno;
            child.signalGroup(SIGKILL);
            child.waitEnd(kEndWaitMs);
            result.error = L"waiting for quorincli failed: " + systemErrorTextW(error);
            return result;
        }
        drain();
        if (hooks.cancel && hooks.cancel()) {
            child.signalGroup(SIGTERM);
            if (!child.waitEnd(kTermGraceMs)) {
                child.signalGroup(SIGKILL);
                child.waitEnd(kEndWaitMs);
            }
            finishOutput();
            result.status = 2;
            result.exitCode = kCancelledExitCode;
            return result;
        }
        os::sleepMs(kPollMs);
    }
}

}  // namespace quorin::max
