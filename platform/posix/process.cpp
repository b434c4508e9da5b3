#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/processes.h"

namespace quorin {

// One child: the id and descriptor, and the status once known. `mutex` orders reaping against
// signalling, so a signal never reaches an id the system has handed out again.
struct Process::State {
    pid_t pid = -1;
    int handle = -1;
    bool groupLeader = false;  // the child leads a process group whose id is its pid
    std::mutex mutex;
    std::optional<unsigned> exitCode;
    std::optional<unsigned> requestedCode;  // set by terminate
    Process::Ending ending;                 // valid once exitCode is set
};

namespace {

constexpr uint32_t kPollSliceMs = 5;

// Every supervised child by id, so that terminateProcessById can record the requested code.
std::mutex g_childrenMutex;
std::unordered_map<pid_t, Process::State*> g_children;

void enroll(Process::State* state) {
    std::lock_guard lock(g_childrenMutex);
    g_children[state->pid] = state;
}

void withdraw(Process::State* state) {
    std::lock_guard lock(g_childrenMutex);
    g_children.erase(state->pid);
}

Process::Ending endingOf(int status, const std::optional<unsigned>& requested) {
    using Kind = Process::Ending::Kind;
    if (WIFEXITED(status)) return {Kind::Exited, unsigned(WEXITSTATUS(status)), 0};
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGKILL && requested) return {Kind::Terminated, *requested, signal};
        return {Kind::Signalled, 128u + unsigned(signal), signal};
    }
    return {Kind::Exited, 128u, 0};
}

// Reaps the child when it has ended. The state's mutex is held.
bool reapIfEnded(Process::State& state) {
    if (state.exitCode) return true;
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(state.pid, &status, WNOHANG)) < 0 && errno == EINTR) {}
    if (done == state.pid) {
        state.ending = endingOf(status, state.requestedCode);
    } else if (done < 0) {
        // Reaped elsewhere (SIGCHLD ignored): no status left.
        state.ending = {Process::Ending::Kind::Exited, 128u, 0, errno};
    }
    if (done == state.pid || done < 0) state.exitCode = state.ending.code;
    return state.exitCode.has_value();
}

void sendKill(Process::State& state) {
    if (state.handle >= 0 && ::syscall(SYS_pidfd_send_signal, state.handle, SIGKILL, nullptr, 0) == 0) return;
    ::kill(state.pid, SIGKILL);
}

// A group outlives its leader while any member is alive, and the system gives no new process an
// id that still names a group: after the leader was reaped, the signal reaches what is left of
// its group (or fails with ESRCH when nothing is).
int signalGroup(Process::State& state, int signal) {
    if (!state.groupLeader) return EINVAL;
    return ::kill(-state.pid, signal) == 0 ? 0 : errno;
}

// ---- The child between fork and exec: async-signal-safe calls only, nothing allocated.

enum ChildStep : int { kStepChdir = 1, kStepExec = 2, kStepGroup = 3 };

struct ChildFailure {
    int step;
    int code;
};

struct ChildPlan {
    char* const* argv;
    const char* workingDirectory;  // null: stay
    int standard[3];
    int report;  // write end of the failure pipe (close-on-exec)
    bool killWithParent;
    bool ownGroup;
    pid_t parentPid;
    int openMax;  // for systems without close_range
};

[[noreturn]] void failInChild(int report, int step) {
    const ChildFailure failure{step, errno};
    (void)!::write(report, &failure, sizeof failure);
    ::_exit(127);
}

void closeFrom(int first, int last, int openMax) {
    if (first > last) return;
    if (::syscall(SYS_close_range, unsigned(first), unsigned(last), 0u) == 0) return;
    for (int fd = first; fd <= std::min(last, openMax - 1); ++fd) ::close(fd);
}

[[noreturn]] void runChild(const ChildPlan& plan) {
    // Default dispositions (ignored signals would stay ignored across exec), then the empty
    // mask: the parent blocked every signal around the fork.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (plan.killWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != plan.parentPid) ::_exit(127);  // the parent ended before the signal was armed
    }

    // Descriptors: move everything out of 0-2 first, so that no dup2 overwrites a source.
    int report = plan.report;
    if (report < 3) report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
    int source[3];
    for (int i = 0; i < 3; ++i) {
        source[i] = plan.standard[i];
        if (source[i] < 3) source[i] = ::fcntl(source[i], F_DUPFD, 3);
        if (source[i] < 0) failInChild(report, kStepExec);
    }
    for (int i = 0; i < 3; ++i)
        if (::dup2(source[i], i) < 0) failInChild(report, kStepExec);
    // Nothing else is inherited; the failure pipe closes itself on exec.
    closeFrom(3, report - 1, plan.openMax);
    closeFrom(report + 1, INT_MAX, plan.openMax);

    if (plan.ownGroup && ::setpgid(0, 0) != 0) failInChild(report, kStepGroup);
    if (plan.workingDirectory && ::chdir(plan.workingDirectory) != 0) failInChild(report, kStepChdir);
    ::execv(plan.argv[0], plan.argv);
    failInChild(report, kStepExec);
}

const char* stepName(int step) { return step == kStepChdir ? "chdir" : step == kStepGroup ? "setpgid" : "exec"; }

// Reads the child's failure report: none (its end of the pipe closed at exec) or one record.
bool readFailure(int fd, ChildFailure& failure) {
    for (;;) {
        const ssize_t got = ::read(fd, &failure, sizeof failure);
        if (got < 0 && errno == EINTR) continue;
        return got == static_cast<ssize_t>(sizeof failure);
    }
}

// Opens /dev/null once for the descriptors the caller left to it.
class DevNull {
public:
    ~DevNull() { os::closeFd(fd_); }
    int get() {
        if (fd_ < 0) fd_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        return fd_;
    }

private:
    int fd_ = -1;
};

}  // namespace

std::optional<Process> Process::spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                                      SpawnError& error) {
    error = {};
    if (argv.empty() || argv[0].empty()) {
        error = {"exec", ENOENT};
        return std::nullopt;
    }
    // Everything the child needs is made here, before the fork.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    DevNull devNull;
    ChildPlan plan{};
    plan.argv = args.data();
    plan.workingDirectory = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    const int given[3] = {options.stdinFd, options.stdoutFd, options.stderrFd};
    for (int i = 0; i < 3; ++i) {
        plan.standard[i] = given[i] >= 0 ? given[i] : devNull.get();
        if (plan.standard[i] < 0) {
            error = {"pipe", errno};
            return std::nullopt;
        }
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = {"pipe", errno};
        return std::nullopt;
    }
    plan.report = report[1];
    plan.parentPid = ::getpid();
    plan.killWithParent = options.killWithParent && ::gettid() == plan.parentPid;
    plan.ownGroup = options.ownProcessGroup;
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    plan.openMax = openMax > 0 && openMax < INT_MAX ? int(openMax) : 65536;

    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) runChild(plan);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        error = {"fork", forkError};
        return std::nullopt;
    }

    auto state = std::make_unique<State>();
    state->pid = pid;
    state->groupLeader = options.ownProcessGroup;
    int handle = -1;
    if (os::openProcessHandle(static_cast<uint32_t>(pid), handle) == 0) state->handle = handle;

    ChildFailure failure{};
    const bool failed = readFailure(report[0], failure);
    ::close(report[0]);
    if (failed) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        os::closeFd(state->handle);
        error = {stepName(failure.step), failure.code};
        return std::nullopt;
    }
    enroll(state.get());
    return Process(std::move(state));
}

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}

Process::Process(Process&& other) noexcept : state_(std::move(other.state_)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

Process::~Process() { release(); }

void Process::release() {
    if (!state_) return;
    withdraw(state_.get());
    {
        std::lock_guard lock(state_->mutex);
        signalGroup(*state_, SIGKILL);
        if (!reapIfEnded(*state_)) {
            sendKill(*state_);
            int status = 0;
            while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {}
        }
    }
    os::closeFd(state_->handle);
    state_.reset();
}

uint32_t Process::pid() const { return state_ ? static_cast<uint32_t>(state_->pid) : 0; }

int Process::handle() const { return state_ ? state_->handle : -1; }

bool Process::wait(uint32_t timeoutMs) {
    if (!state_) return true;
    const uint64_t deadline = os::tickMs() + timeoutMs;
    bool handleReady = state_->handle < 0;  // without a descriptor the status is asked for in slices
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (reapIfEnded(*state_)) return true;
        }
        const uint64_t now = os::tickMs();
        if (now >= deadline) return false;
        const uint32_t left = static_cast<uint32_t>(deadline - now);
        if (!handleReady) {
            if (os::waitReadable(state_->handle, left, handleReady) != 0) handleReady = true;
            continue;
        }
        os::sleepMs(std::min(left, kPollSliceMs));
    }
}

std::optional<unsigned> Process::exitCode() const {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    return state_->exitCode;
}

std::optional<Process::Ending> Process::ending() const {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (!state_->exitCode) return std::nullopt;
    return state_->ending;
}

void Process::terminate(unsigned exitCode) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (reapIfEnded(*state_)) return;
    state_->requestedCode = exitCode;
    sendKill(*state_);
}

int Process::askGroupToEnd() {
    if (!state_) return EINVAL;
    std::lock_guard lock(state_->mutex);
    return signalGroup(*state_, SIGTERM);
}

int Process::killGroup() {
    if (!state_) return EINVAL;
    std::lock_guard lock(state_->mutex);
    return signalGroup(*state_, SIGKILL);
}

int terminateProcessById(uint32_t pid, unsigned exitCode) {
    if (!os::isValidProcessId(pid)) return ESRCH;
    std::lock_guard lock(g_childrenMutex);
    const auto child = g_children.find(static_cast<pid_t>(pid));
    if (child != g_children.end()) {
        Process::State& state = *child->second;
        std::lock_guard stateLock(state.mutex);
        if (reapIfEnded(state)) return 0;
        state.requestedCode = exitCode;
        sendKill(state);
        return 0;
    }
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0 ? 0 : errno;
}

}  // namespace quorin
