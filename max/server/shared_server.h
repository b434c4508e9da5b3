#pragma once

// The one render server of the host process. Final renders and interactive sessions share one
// ServerConnection under one recursive lock: the server starts on first use, is reused while its
// executable and render device stay the same (and no test fault is set), is restarted after a
// failure or a change, and is stopped when the host shuts down or the plug-in is unloaded.
//
// The server may be started from any thread (the host's render thread, its interactive-render
// thread), and those threads end before the host does; so the server is not tied to the thread
// that started it but watches the host process itself (--parent) and exits when it is gone.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/server_connection.h"
#include "sdk/maxsdk/core_interface.h"

namespace quorin::max {

// A recursive mutex with timed acquisition. The thread that holds it may take it again (up to
// the largest count, beyond which lock throws std::system_error); every lock is matched by one
// unlock.
class ServerLock {
public:
    void lock();
    // Takes the lock when it is free within `ms` milliseconds (0 or less: only when free now).
    bool tryLockFor(int64_t ms);
    void unlock();

private:
    bool takeLocked();  // `mutex_` held

    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    unsigned count_ = 0;
};

// Holds the server lock for a scope; `owns` says whether it was taken.
class ServerLockHold {
public:
    ServerLockHold() = default;
    ~ServerLockHold() { release(); }
    ServerLockHold(const ServerLockHold&) = delete;
    ServerLockHold& operator=(const ServerLockHold&) = delete;
    // Blocks until the lock is taken.
    void take();
    // Tries for `ms` milliseconds.
    bool tryTake(int64_t ms);
    void release();
    bool owns() const { return owns_; }

private:
    bool owns_ = false;
};

ServerLock& serverLock();

// The shared connection, created (not started) on first use. Callers hold serverLock.
ipc::ServerConnection& sharedServer();
// Whether a shared connection exists now (callers hold serverLock).
bool sharedServerExists();

// The configuration for the shared connection: this executable, device (already normalised) and
// fault. It keeps the running server's log file when that server would be reused (same path and
// device, no fault on either side); otherwise it gets a new one (serverLogPath).
ipc::ServerConfig sharedServerConfig(const std::wstring& serverPath, const std::string& device,
                                     const std::string& fault);

// QUORIN_GPU, when set, overrides the renderer's render_device (an empty one means "auto");
// `source` says which one was taken.
std::string chooseRenderDevice(const std::string& renderDevice, std::string& source);
// The output folder's "server" subfolder (created) + "/quorin_server_<pid>_<n>.log", n counting
// from 1 in each process.
std::wstring serverLogPath();
// A start error as the user reads it: the server's own no-GPU sentence (without its log
// reference), or "cannot start the render server: " + the error.
std::wstring describeServerStartFailure(const std::string& text);
bool isNoGpuMessage(const std::string& text);

// Registers onShutdownNotify for the host's shutdown once.
void registerShutdownNotify();
void onShutdownNotify(void* param, NotifyInfo* info);
// Stops the shared server (BYE_, then terminated after 2 s), frees the connection and
// unregisters the shutdown notification. Safe when no connection was ever made.
void stopSharedServer();

}  // namespace quorin::max
