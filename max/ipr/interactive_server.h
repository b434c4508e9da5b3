#pragma once

// What an interactive session needs of the plug-in's shared render server: its lock, the
// start-or-reuse step, and the connection's interactive job calls. The session speaks only to
// this; the plug-in's shared server answers it in the product and a scripted fake in tests.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/scene/scene.h"
#include "ipc/records.h"

namespace quorin::max::ipr {

// What one pump of the server brought.
struct ServerPoll {
    struct Load {
        uint64_t requestId = 0;
        ipc::LoadStats stats{};
    };
    struct Failure {
        uint64_t requestId = 0;
        uint32_t code = 0;
        std::string text;
    };
    bool frameReady = false;
    std::vector<float> pixels;  // RGBA, width x height x 4, rows top to bottom
    ipc::FrameNotice notice{};
    uint32_t width = 0, height = 0;
    std::vector<Load> loads;
    std::vector<Failure> errors;  // non-fatal EROR answers
    bool jobEnded = false;

    void reset() {
        frameReady = jobEnded = false;
        loads.clear();
        errors.clear();
    }
};

class InteractiveServer {
public:
    virtual ~InteractiveServer();

    // The process-wide server lock (recursive): taken within `ms`, or false.
    virtual bool tryLockFor(int ms) = 0;
    virtual void unlock() = 0;

    // Under the lock: the server process runs and was started with this test fault.
    virtual bool runsWith(const std::string& testFault) = 0;
    // Under the lock: makes sure the shared server runs with the renderer's server path and
    // render device; false with a complete text for the user.
    virtual bool acquire(const std::wstring& serverPath, const std::string& renderDevice, std::wstring& error) = 0;
    virtual uint32_t serverPid() = 0;
    virtual std::string gpuName() = 0;

    // The id of the newest scene sent (the base of the next delta); 0: none.
    virtual uint64_t sentSceneId() = 0;
    // The running interactive job's id; 0: none.
    virtual uint64_t jobId() = 0;
    // The scene id of a whole scene: the first `hashedBytes` of its stream and the files it names.
    virtual uint64_t sceneFingerprint(const std::vector<uint8_t>& bytes, uint64_t hashedBytes, const Scene& scene,
                                      const std::string& baseFolder) = 0;
    // The calls below send and return the request id (0: failed, `error` says why).
    virtual uint64_t sendLoad(const std::vector<uint8_t>& bytes, uint64_t sceneId, const std::string& baseFolder,
                              uint32_t mode, std::string& error) = 0;
    virtual uint64_t startInteractive(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                                      uint32_t frameIntervalMs, std::string& error) = 0;
    virtual uint64_t updateInteractive(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                                       std::string& error) = 0;
    // Takes what the server sent, waiting up to `firstWaitMs` for the first message; false when
    // the server is lost. `log` receives each server log line.
    virtual bool pumpInteractive(ServerPoll& poll, uint32_t firstWaitMs,
                                 const std::function<void(const std::string& line, bool flagged)>& log,
                                 std::string& error) = 0;
    // Ends the job and every load in flight within `timeoutMs`.
    virtual bool stopInteractive(uint32_t timeoutMs, std::string& error) = 0;
};

// The server interactive sessions use (never null). Until a provider is installed it is one
// that cannot start: every acquire fails with a text that says so.
InteractiveServer& interactiveServer();
// Installs the provider (null: back to the one that cannot start); returns the previous one.
InteractiveServer* setInteractiveServer(InteractiveServer* server);

// Installs (when the plug-in starts) and removes (when it shuts down) the provider that answers
// with the plug-in's shared render server.
void installSharedInteractiveServer();
void uninstallSharedInteractiveServer();

}  // namespace quorin::max::ipr
