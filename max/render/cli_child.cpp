/*
 * Runs a child process with its output in a log file and polls, in one loop, for its end, for new
 * log text and for a cancel. The log is opened twice, first to write for the child and then to
 * read here, so each side has its own file position. Text not yet ended by a newline is carried
 * from one poll to the next and handed out as a last line when the child is done. Failures before
 * the child starts leave the result's status at its default of 1.
 */
#include "max/render/cli_child.h"

#include "common/utf8.h"
#include "max/core/paths.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/file_reading.h"
#include "platform/file_writing.h"
#include "platform/handles.h"
#include "platform/process.h"

namespace quorin::max {

namespace {

constexpr uint32_t kPollMs = 50;
constexpr uint32_t kTermGraceMs = 2000;  // SIGTERM to SIGKILL
constexpr uint32_t kEndWaitMs = 10000;   // the longest wait for a terminated child
constexpr size_t kReadPiece = 8192;

// Owns one descriptor and closes it when the scope ends, on early returns too; -1 means none. It
// cannot be copied, since two owners would close the same number twice.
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

// Why the log could not be opened for reading: the system's error, or what took its name
// between the two opens.
std::wstring readerFailureText(const os::ReadOpening& opening) {
    if (opening.result == os::ReadOpening::Result::NotRegular)
        return L"not a regular file (" + toWide(os::kindName(opening.status.kind)) + L")";
    return systemErrorTextW(opening.error);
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
    // A read error ends the loop just as the end of the file does; the bytes gathered so far are
    // still split below.
    for (os::Transfer got; (got = os::readSome(fd, piece, sizeof piece)).error == 0 && got.bytes > 0;)
        pending.append(piece, got.bytes);
    // With "ab\r\ncd" pending, the newline is at 3, so "ab" is handed out, start becomes 4 and
    // "cd" stays for the next call. An empty line is passed on as an empty string.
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
    os::WriteMode logMode;
    logMode.followLinks = false;
    logMode.ownerOnly = false;
    int opened = -1;
    const int logError = os::openForWriting(logFile, logMode, opened);
    Fd log(opened);
    if (logError) {
        result.error = L"cannot create the log file " + logPath + L": " + systemErrorTextW(logError);
        return result;
    }
    const os::ReadOpening opening = os::openForReading(logFile, os::Links::Refuse);
    Fd reader(opening.fd);
    if (opening.result != os::ReadOpening::Result::Opened) {
        result.error = L"cannot open /dev/null / the log file for reading: " + readerFailureText(opening);
        return result;
    }

    // The child leads a group of its own, so that a cancel also ends what it started.
    std::vector<std::string> argv = {toUtf8(exe)};
    for (const std::wstring& argument : arguments) argv.push_back(toUtf8(argument));
    SpawnOptions options;
    options.stdoutFd = log.get();
    options.stderrFd = log.get();
    options.workingDirectory = toUtf8(parentDirectory(exe));
    options.ownProcessGroup = true;
    SpawnError spawnError;
    std::optional<Process> child = Process::spawn(argv, options, spawnError);
    if (!child) {
        result.error = L"cannot start " + exe + L": " + systemErrorTextW(spawnError.code);
        return result;
    }
    result.pid = child->pid();
    // The child writes through its own copy of the descriptor; this side only reads from here on.
    log.reset();

    std::string pending;
    const auto drain = [&] { readLinesFromFile(reader.get(), pending, hooks.line); };
    const auto finishOutput = [&] {
        drain();
        // An unfinished last line goes out as it stands, without the "\r" removal that complete
        // lines get.
        if (!pending.empty() && hooks.line) hooks.line(pending);
        pending.clear();
    };
    for (;;) {
        if (child->wait(0)) {
            const Process::Ending ending = *child->ending();
            if (ending.waitError != 0) {
                // The status stays 1 here although pid is already set, so a pid alone does not
                // mean that the run succeeded.
                child->killGroup();
                result.error = L"waiting for quorincli failed: " + systemErrorTextW(ending.waitError);
                return result;
            }
            // The child can write between the last poll and its exit, so the log is read once more
            // after its end is seen.
            finishOutput();
            result.status = 0;
            result.exitCode = ending.code;
            return result;
        }
        drain();
        if (hooks.cancel && hooks.cancel()) {
            child->askGroupToEnd();
            // The group gets up to 2 s to end by itself; after SIGKILL the wait is at most 10 s
            // more, which bounds how long a cancel holds the caller in these waits.
            if (!child->wait(kTermGraceMs)) {
                child->killGroup();
                child->wait(kEndWaitMs);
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
