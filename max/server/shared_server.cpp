/*
 * Keeps a single render server connection behind a hand-built recursive lock and supplies what a
 * start needs: device choice, configuration, log path and failure wording. The inner mutex guards
 * only the lock's owner and count, so threads wait for the server on the condition variable, not
 * on that mutex. The connection is made on first request and lives until stopSharedServer, which
 * the host's shutdown notification also calls. Registering and stopping take the lock themselves;
 * sharedServerConfig and serverLogPath change shared state and rely on their caller to hold it.
 */
#include "max/server/shared_server.h"
#include "max/core/test_hooks.h"

#include <limits>
#include <memory>
#include <system_error>

#include "common/utf8.h"
#include "max/core/output_folder.h"
#include "max/core/paths.h"
#include "max/core/plugin_log.h"
#include "max/core/render_pause.h"
#include "platform/this_process.h"

namespace quorin::max {

namespace {

constexpr uint32_t kShutdownWaitMs = 2000;
// Both describeServerStartFailure and isNoGpuMessage search for these words, so they have to match
// the start of the server's own sentence.
constexpr char kNoGpuSentence[] = "Quorin needs an NVIDIA";

std::unique_ptr<ipc::ServerConnection> g_server;  // guarded by serverLock
uint32_t g_logCounter = 0;                        // guarded by serverLock
bool g_shutdownRegistered = false;                // guarded by serverLock

}  // namespace

// ---- The lock

bool ServerLock::takeLocked() {
    const std::thread::id self = std::this_thread::get_id();
    if (count_ > 0 && owner_ == self) {
        // Checked before counting up: an unsigned count would wrap to 0 and the lock would look
        // free while still held.
        if (count_ == std::numeric_limits<unsigned>::max())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "the render server lock is held too often");
        ++count_;
        return true;
    }
    if (count_ > 0) return false;
    owner_ = self;
    count_ = 1;
    return true;
}

void ServerLock::lock() {
    std::unique_lock guard(mutex_);
    while (!takeLocked()) released_.wait(guard);
}

bool ServerLock::tryLockFor(int64_t ms) {
    std::unique_lock guard(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
    // A release can coincide with the timeout, so one last attempt decides the result instead of
    // the clock.
    while (!takeLocked())
        if (released_.wait_until(guard, deadline) == std::cv_status::timeout) return takeLocked();
    return true;
}

void ServerLock::unlock() {
    std::lock_guard guard(mutex_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return;  // not this thread's to release
    // A thread that took the lock twice has count_ 2 and wakes a waiter only at its second unlock.
    // Waking one is enough, since only one can take it.
    if (--count_ == 0) {
        owner_ = {};
        released_.notify_one();
    }
}

void ServerLockHold::take() {
    // One hold adds at most one to the lock's count, so repeated takes still need a single
    // release.
    if (owns_) return;
    serverLock().lock();
    owns_ = true;
}

bool ServerLockHold::tryTake(int64_t ms) {
    if (!owns_) owns_ = serverLock().tryLockFor(ms);
    return owns_;
}

void ServerLockHold::release() {
    if (owns_) serverLock().unlock();
    owns_ = false;
}

ServerLock& serverLock() {
    static ServerLock lock;
    return lock;
}

// ---- The connection

ipc::ServerConnection& sharedServer() {
    if (!g_server) g_server = std::make_unique<ipc::ServerConnection>();
    return *g_server;
}

bool sharedServerExists() { return g_server != nullptr; }

std::string chooseRenderDevice(const std::string& renderDevice, std::string& source) {
    const std::wstring overridden = testRenderDevice();
    if (!overridden.empty()) {
        source = "environment variable QUORIN_GPU (test override)";
        return toUtf8(overridden);
    }
    source = "scene setting render_device";
    return renderDevice.empty() ? "auto" : renderDevice;
}

std::wstring serverLogPath() {
    const std::wstring folder = outputFolder() + L"/server";
    createOutputFolder(folder);
    // Advances on every call, even if no server is then started with the path.
    const uint32_t n = ++g_logCounter;
    return folder + L"/quorin_server_" + std::to_wstring(os::processId()) + L"_" + std::to_wstring(n) + L".log";
}

std::wstring describeServerStartFailure(const std::string& text) {
    const size_t at = text.find(kNoGpuSentence);
    if (at == std::string::npos) return L"cannot start the render server: " + toWide(text);
    // "start: Quorin needs an NVIDIA GPU (server log a.log)" becomes "Quorin needs an NVIDIA GPU".
    std::string sentence = text.substr(at);
    if (const size_t reference = sentence.find(" (server log"); reference != std::string::npos)
        sentence.resize(reference);
    return toWide(sentence);
}

bool isNoGpuMessage(const std::string& text) { return text.find(kNoGpuSentence) != std::string::npos; }

ipc::ServerConfig sharedServerConfig(const std::wstring& serverPath, const std::string& device,
                                     const std::string& fault) {
    ipc::ServerConfig config;
    config.serverPath = serverPath;
    config.device = device;
    config.fault = fault;
    ipc::ServerConnection& server = sharedServer();
    const bool reused = server.isRunning() && server.config().serverPath == serverPath &&
                        server.config().device == device && fault.empty() && server.config().fault.empty();
    config.logPath = reused ? server.config().logPath : serverLogPath();
    return config;
}

// ---- Stopping

void registerShutdownNotify() {
    ServerLockHold hold;
    hold.take();
    if (g_shutdownRegistered) return;
    // A failed registration leaves the flag false, so the next call tries again.
    g_shutdownRegistered = RegisterNotification(onShutdownNotify, nullptr, NOTIFY_SYSTEM_SHUTDOWN) != 0;
}

void onShutdownNotify(void*, NotifyInfo*) { stopSharedServer(); }

void stopSharedServer() {
    ServerLockHold hold;
    hold.take();
    if (g_server) {
        g_server->shutdown(kShutdownWaitMs);
        recordTrace("server: stopped (" + g_server->statusText() + ")");
        // Out of the pointer first, so nothing reaches a connection being destroyed.
        std::unique_ptr<ipc::ServerConnection> ending = std::move(g_server);
        ending.reset();
    }
    unregisterRenderNotifications();
    // The flag stays set when unregistering fails, so a later stop tries again.
    if (g_shutdownRegistered && UnRegisterNotification(onShutdownNotify, nullptr, NOTIFY_SYSTEM_SHUTDOWN) != 0)
        g_shutdownRegistered = false;
}

}  // namespace quorin::max
