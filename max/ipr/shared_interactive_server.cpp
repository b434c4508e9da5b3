// The interactive sessions' view of the plug-in's shared render server.

#include "max/ipr/interactive_server.h"

#include "ipc/scene_fingerprint.h"
#include "max/server/server_start.h"
#include "max/server/shared_server.h"

namespace quorin::max::ipr {

namespace {

// Forwards to the plug-in's shared server, looking it up on each call instead of keeping a
// reference. The forwarding methods do not take serverLock() themselves, so a sequence that must
// not interleave with other users of the server has to be bracketed with tryLockFor and unlock.
class SharedInteractiveServer final : public InteractiveServer {
public:
    bool tryLockFor(int ms) override { return serverLock().tryLockFor(ms); }
    void unlock() override { serverLock().unlock(); }
    bool runsWith(const std::string& testFault) override {
        ipc::ServerConnection& server = sharedServer();
        // The configuration is compared only while the server runs; a stopped server never
        // matches, whatever fault it was configured with.
        return server.isRunning() && server.config().fault == testFault;
    }
    bool acquire(const std::wstring& serverPath, const std::string& renderDevice, std::wstring& error) override {
        return acquireServer(serverPath, renderDevice, error, {});
    }
    uint32_t serverPid() override { return sharedServer().serverPid(); }
    std::string gpuName() override { return sharedServer().gpuName(); }
    uint64_t sentSceneId() override { return sharedServer().sentSceneId(); }
    uint64_t jobId() override { return sharedServer().jobId(); }
    uint64_t sceneFingerprint(const std::vector<uint8_t>& bytes, uint64_t hashedBytes, const Scene& scene,
                              const std::string& baseFolder) override {
        return ipc::sceneFingerprint(bytes, hashedBytes, scene, baseFolder);
    }
    uint64_t sendLoad(const std::vector<uint8_t>& bytes, uint64_t sceneId, const std::string& baseFolder, uint32_t mode,
                      std::string& error) override {
        return sharedServer().sendLoad(bytes, sceneId, baseFolder, mode, error);
    }
    uint64_t startInteractive(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                              uint32_t frameIntervalMs, std::string& error) override {
        return sharedServer().startInteractive(jobStream, width, height, frameIntervalMs, error);
    }
    uint64_t updateInteractive(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                               std::string& error) override {
        return sharedServer().updateInteractive(jobStream, width, height, error);
    }
    bool pumpInteractive(ServerPoll& poll, uint32_t firstWaitMs,
                         const std::function<void(const std::string&, bool)>& log, std::string& error) override {
        ipc::RenderHooks hooks;
        hooks.log = log;
        hooks.pollMs = 50;
        // The server fills the member poll_, which is then translated into the caller's type. This
        // happens whatever `alive` says, so results that arrived with the final pump still reach
        // the caller.
        const bool alive = sharedServer().pumpInteractive(poll_, firstWaitMs, hooks, error);
        // The reset has to precede the filling, because loads and errors are appended below.
        poll.reset();
        poll.frameReady = poll_.frameReady;
        // Size and notice are taken over only together with a frame. The swap hands the new pixels
        // out and leaves the caller's former buffer in poll_ for a later pump.
        if (poll_.frameReady) {
            poll.pixels.swap(poll_.pixels);
            poll.notice = poll_.notice;
            poll.width = poll_.width;
            poll.height = poll_.height;
        }
        for (const ipc::LoadResult& load : poll_.loads) poll.loads.push_back({load.requestId, load.stats});
        // Codes are matched to errors by position and may be fewer: with three errors and one
        // code, the second and third get code 0.
        for (size_t i = 0; i < poll_.errors.size(); ++i)
            poll.errors.push_back({poll_.errors[i].requestId, i < poll_.errorCodes.size() ? poll_.errorCodes[i] : 0,
                                   poll_.errors[i].text});
        poll.jobEnded = poll_.jobEnded;
        return alive;
    }
    bool stopInteractive(uint32_t timeoutMs, std::string& error) override {
        return sharedServer().stopInteractive(timeoutMs, error);
    }

private:
    ipc::InteractivePoll poll_;  // its pixel buffer is exchanged, never copied
};

// One object serves all sessions, and its address is what the uninstall compares against to
// recognise its own registration.
SharedInteractiveServer g_sharedServer;

}  // namespace

void installSharedInteractiveServer() { setInteractiveServer(&g_sharedServer); }

void uninstallSharedInteractiveServer() {
    // The current provider is learned only by replacing it, so it is taken out first and put back
    // if it is not this one. In between, no provider is set.
    InteractiveServer* previous = setInteractiveServer(nullptr);
    // Another provider (a test's) stays in place.
    if (previous != &g_sharedServer) setInteractiveServer(previous);
}

}  // namespace quorin::max::ipr
