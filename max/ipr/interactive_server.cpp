/*
 * Decides which server the interactive sessions talk to. One atomic pointer holds the installed
 * provider; while it is null, interactiveServer() hands out a static fallback whose calls fail
 * through the usual return values and error texts, so callers need no null check. The pointer owns
 * nothing, so an installed provider has to outlive its use.
 */
#include "max/ipr/interactive_server.h"

#include <atomic>

namespace quorin::max::ipr {

InteractiveServer::~InteractiveServer() = default;

namespace {

class NoServer final : public InteractiveServer {
public:
    // Succeeds at once because the object has no state to guard; the caller then fails on the next
    // call with its text instead of waiting out a timeout.
    bool tryLockFor(int) override { return true; }
    void unlock() override {}
    bool runsWith(const std::string&) override { return false; }
    bool acquire(const std::wstring&, const std::string&, std::wstring& error) override {
        error = L"cannot start the render server: this build of the plug-in has no render-server connection";
        return false;
    }
    uint32_t serverPid() override { return 0; }
    std::string gpuName() override { return {}; }
    uint64_t sentSceneId() override { return 0; }
    uint64_t jobId() override { return 0; }
    uint64_t sceneFingerprint(const std::vector<uint8_t>&, uint64_t, const Scene&, const std::string&) override {
        return 0;
    }
    uint64_t sendLoad(const std::vector<uint8_t>&, uint64_t, const std::string&, uint32_t,
                      std::string& error) override {
        error = "the render server is not running";
        return 0;
    }
    uint64_t startInteractive(const std::vector<uint8_t>&, uint32_t, uint32_t, uint32_t, std::string& error) override {
        error = "the render server is not running";
        return 0;
    }
    uint64_t updateInteractive(const std::vector<uint8_t>&, uint32_t, uint32_t, std::string& error) override {
        error = "the render server is not running";
        return 0;
    }
    bool pumpInteractive(ServerPoll& poll, uint32_t, const std::function<void(const std::string&, bool)>&,
                         std::string& error) override {
        // Clears the flags and lists, so nothing from an earlier pump is taken for news.
        poll.reset();
        error = "the render server is not running";
        return false;
    }
    bool stopInteractive(uint32_t, std::string&) override { return false; }
};

NoServer g_noServer;
std::atomic<InteractiveServer*> g_server{nullptr};

}  // namespace

InteractiveServer& interactiveServer() {
    // Loaded once, so the test and the dereference see the same pointer even if another thread
    // swaps it in between.
    InteractiveServer* server = g_server.load();
    return server ? *server : g_noServer;
}

InteractiveServer* setInteractiveServer(InteractiveServer* server) { return g_server.exchange(server); }

}  // namespace quorin::max::ipr
