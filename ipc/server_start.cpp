// ServerConnection::start: reuse or stop the running server, launch a new one on a fresh pipe,
// check who connected, and the handshake with its version and GPU checks.

#include <cctype>
#include <filesystem>

#include "common/format.h"
#include "common/utf8.h"
#include "ipc/client_texts.h"
#include "ipc/connection_limits.h"
#include "ipc/error_text.h"
#include "ipc/names.h"
#include "ipc/record_readers.h"
#include "ipc/server_connection.h"
#include "platform/file_status.h"
#include "platform/file_writing.h"
#include "platform/handles.h"
#include "platform/this_process.h"

namespace quorin::ipc {

namespace {

constexpr uint32_t kConnectSliceMs = 50;
constexpr uint32_t kByeExitWaitMs = 2000;

// The scene format this client writes.
constexpr uint16_t kClientSceneFormatMinor = kSceneFormatMinor;

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The requested device names the GPU the server opened: compared without regard to case, the
// "GPU-" prefix optional in the request.
bool deviceMatches(const std::string& requested, const std::string& openedUuid) {
    std::string wanted = lowerCase(requested);
    if (!wanted.starts_with("gpu-")) wanted = "gpu-" + wanted;
    return wanted == lowerCase(openedUuid);
}

bool isExistingFile(const std::string& path) {
    os::FileStatus status;
    return !path.empty() && os::statusOf(path, status) == 0 && !status.isFolder();
}

// The server's log, as every output of this project is written: a new file, this user's only
// (0600), made under a temporary name in the log's folder and renamed over the log's name at
// once. Whatever lay at the name (an older log, a link, a FIFO) is replaced, never followed or
// opened; a folder there fails the rename. 0 or the errno value of the failure.
int createServerLog(const std::string& path, int& fd) {
    std::string temporary;
    const int error = os::createTemporaryBeside(path, 0600, fd, temporary);
    if (error != 0) return error;
    const int placed = os::placeTemporary(temporary, path);
    if (placed != 0) {
        os::closeFd(fd);
        fd = -1;
    }
    return placed;
}

// A descriptor that is closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { os::closeFd(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool ServerConnection::start(const ServerConfig& config, std::string& error, const std::function<bool()>& cancel) {
    started_ = false;
    cancelled_ = false;

    if (process_) {
        const bool reusable = !processExited() && pipeUsable() && config.serverPath == config_.serverPath &&
                              config.device == config_.device && config.fault.empty() && config_.fault.empty();
        if (reusable) return true;  // the held configuration, time-outs included, stays in force
        if (processExited() || !pipeUsable()) reap();
    }
    if (process_) {
        // Running, but with another configuration.
        std::string ignored;
        if (pipeUsable()) send(kBye, 0, nullptr, 0, ignored, nullptr, 0, kByeWriteTimeoutMs);
        if (!waitExit(kByeExitWaitMs)) terminateAndReap();
        else reap();
    }

    config_ = config;
    serverPid_ = 0;
    hello_ = HelloReply{};
    gpuName_.clear();
    gpuUuid_.clear();
    startMs_ = 0;
    launchMs_ = 0;
    lastBeat_ = ~uint64_t(0);
    clientFault_.clear();
    commandLine_.clear();

    if (!config.fault.empty() && !isTestFault(config.fault)) {
        error = "unknown test fault '" + config.fault + "' (QUORIN_TEST_FAULT / --fault)";
        return false;
    }
    if (!isServerTestFault(config.fault)) clientFault_ = config.fault;

    const std::string serverPath = toUtf8(config.serverPath);
    if (!isExistingFile(serverPath)) {
        error = "the render server " + serverPath + " was not found";
        return false;
    }
    // A crashed client leaves its sections behind; they go before new ones are made.
    removeOrphanedSections();
    return launch(error, cancel);
}

bool ServerConnection::launch(std::string& error, const std::function<bool()>& cancel) {
    const std::string serverPath = toUtf8(config_.serverPath);
    const std::string pipePath = std::string(kPipePathPrefix) + makeIpcName("pipe");
    if (!pipe_.createServer(pipePath, error)) return false;

    const std::string logPath = toUtf8(config_.logPath);
    int outputFd = -1;
    const int outputError = logPath.empty() ? os::openNullDevice(true, outputFd) : createServerLog(logPath, outputFd);
    const Descriptor output(outputFd);
    int inputFd = -1;
    const int inputError = os::openNullDevice(false, inputFd);
    const Descriptor input(inputFd);
    if (output.get() < 0 || input.get() < 0) {
        error = "cannot create the server log " + logPath + ": " +
                systemErrorText(output.get() < 0 ? outputError : inputError);
        pipe_.close();
        return false;
    }

    // The child changes into the server's folder before it starts the program, so the program
    // is named by its full path.
    std::error_code pathError;
    const std::filesystem::path fullPath = std::filesystem::absolute(std::filesystem::path(serverPath), pathError);
    const std::string program = pathError ? serverPath : fullPath.lexically_normal().string();
    const size_t slash = serverPath.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : serverPath.substr(0, slash + 1);

    std::vector<std::string> argv{
        program, "--pipe", pipePath, "--gpu", config_.device, "--parent", std::to_string(os::processId())};
    if (isServerTestFault(config_.fault)) argv.insert(argv.end(), {"--fault", config_.fault});
    std::wstring line = quoteCommandLineArg(config_.serverPath);
    for (size_t i = 1; i < argv.size(); ++i) {
        const bool quoted = i == 2 || i == 4;  // the pipe path and the device
        line += L" " + (quoted ? quoteCommandLineArg(toWide(argv[i])) : toWide(argv[i]));
    }
    commandLine_ = toUtf8(line);

    SpawnOptions options;
    options.stdinFd = input.get();
    options.stdoutFd = output.get();
    options.stderrFd = output.get();
    options.workingDirectory = folder.empty() ? std::string() : std::filesystem::absolute(folder, pathError).string();
    // Where the system ties the death signal to this process, it backs up the server's own
    // watch of its parent (--parent), which ends it whichever thread started it.
    options.killWithParent = true;

    const double t0 = nowMs();
    SpawnError spawnError;
    process_ = Process::spawn(argv, options, spawnError);
    if (!process_) {
        error = "cannot start " + serverPath + ": " + systemErrorText(spawnError.code);
        pipe_.close();
        return false;
    }
    serverPid_ = process_->pid();
    status_ = "still running";

    // Connect.
    for (;;) {
        std::string waitError;
        int waited = pipe_.waitForClient(kConnectSliceMs, process_->handle(), waitError);
        if (waited == kWaitTimeout && processExited()) {
            waited = kWaitProcessExited;  // no process descriptor to end the wait early
            waitError = "the server process exited before connecting";
        }
        if (waited == kWaitConnected) break;
        if (waited == kWaitTimeout) {
            if (startCancelHook(cancel, error)) return false;
            if (nowMs() > t0 + config_.startTimeoutMs) {
                kill();
                error = format("the render server did not connect within %u s and was terminated",
                               config_.startTimeoutMs / 1000);
                return false;
            }
            continue;
        }
        kill();
        error = "the render server did not connect (" + waitError + ", " + statusText() + ")";
        return false;
    }

    // Only the process we started, as our own user, may speak for the server.
    const uint32_t peerPid = pipe_.peerPid();
    const std::optional<uint32_t> peerUid = pipe_.peerUid();
    if (peerPid != serverPid_ || !peerUid || *peerUid != os::userId()) {
        const uint32_t expected = serverPid_;
        kill();
        error = format(
            "a process other than the render server (pid %lu, expected %lu) connected to the pipe; the "
            "server was stopped",
            static_cast<unsigned long>(peerPid), static_cast<unsigned long>(expected));
        return false;
    }
    return handshake(t0, error, cancel);
}

bool ServerConnection::handshake(double t0, std::string& error, const std::function<bool()>& cancel) {
    HelloRequest request;
    request.protocolMajor = kProtocolMajor;
    request.protocolMinor = kProtocolMinor;
    request.sceneFormatMajor = kSceneFormatMajor;
    request.sceneFormatMinor = kClientSceneFormatMinor;
    request.clientPid = os::processId();
    if (!send(kHelo, 0, &request, sizeof request, error, nullptr, 0, kRequestWriteTimeoutMs)) {
        kill();
        return false;
    }

    WaitLimits limits;
    limits.deadlineMs = t0 + config_.startTimeoutMs;
    limits.what = "start-up (no HELO reply: GPU or driver stuck in Vulkan / device creation?)";
    Message reply;
    std::string waitError;
    WaitClocks clocks;
    const bool gaveUp = waitForMessage(
        reply, RenderHooks{}, limits, clocks, [&] { return !startCancelHook(cancel, error); }, waitError);
    if (gaveUp) {
        if (!cancelled_) error = "the render server failed during start-up: " + waitError;
        return false;
    }
    if (reply.header.type == kEror) {
        const ErrorMessage refusal = readErrorReply(reply);
        kill();
        error = "the render server refused to start: " + refusal.text;
        return false;
    }
    const std::optional<HelloReply> hello = reply.header.type == kHelo ? readHelloReply(reply) : std::nullopt;
    if (!hello) {
        kill();
        error = "protocol error: expected HELO from the server, got '" + fourccText(reply.header.type) + "'";
        return false;
    }
    if (hello->protocolMajor != kProtocolMajor) {
        kill();
        error = format("protocol version mismatch: client %u.%u, server %u.%u", kProtocolMajor, kProtocolMinor,
                       hello->protocolMajor, hello->protocolMinor);
        return false;
    }
    if (hello->sceneFormatMajor != kSceneFormatMajor || hello->sceneFormatMinor < kClientSceneFormatMinor) {
        kill();
        error = format(
            "the server is older than this client: it reads .qsn %u.%u, the client writes %u.%u (install "
            "the quorin_server built with this plugin)",
            hello->sceneFormatMajor, hello->sceneFormatMinor, kSceneFormatMajor, kClientSceneFormatMinor);
        return false;
    }
    hello_ = *hello;
    gpuName_ = printablePeerText(hello_.gpuName, sizeof hello_.gpuName - 1);
    gpuUuid_ = formatGpuUuid(hello_.gpuUuid);
    startMs_ = nowMs() - t0;
    launchMs_ = startMs_ - hello_.msSinceProcessStart;

    const std::string& device = config_.device;
    if (!device.empty() && device != "auto" && !deviceMatches(device, gpuUuid_)) {
        kill();
        error = "the render server opened " + gpuUuid_ + ", not the requested " + device + " (hard error)";
        return false;
    }
    started_ = true;
    return true;
}

bool ServerConnection::startCancelHook(const std::function<bool()>& cancel, std::string& error) {
    if (!cancel) return false;
    bool stop = false;
    try {
        stop = cancel();
    } catch (...) {
        terminateAndReap();
        throw;
    }
    if (!stop) return false;
    terminateAndReap();
    cancelled_ = true;
    error = "cancelled while the render server was starting (it was stopped)";
    return true;
}

}  // namespace quorin::ipc
