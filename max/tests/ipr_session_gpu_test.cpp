// Interactive sessions on the real shared render server and the software RTX device, driven step
// by step on the test's thread: a server that refuses every scene makes the session hold, and
// servers that keep dying end it after the third restart.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/testing/run_program.h"
#include "common/testing/scoped_env.h"
#include "common/utf8.h"
#include "max/ipr/interactive_server.h"
#include "max/server/shared_server.h"
#include "max/tests/ipr_fixture.h"

namespace quorin::max::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The shared server as the sessions see it, except that an armed pump first kills the server
// process, waits until it is gone and takes what it sent before it died: the pump the session
// sees then finds the server lost, as it finds a server that dies while the session waits for
// its frames. (A server found dead between two steps is started again without counting a loss.)
class KillingServer final : public ipr::InteractiveServer {
public:
    // Wraps the provider installed now (the shared server's).
    KillingServer() : shared_(ipr::interactiveServer()) {}
    bool armed = false;

    bool tryLockFor(int ms) override { return shared_.tryLockFor(ms); }
    void unlock() override { shared_.unlock(); }
    bool runsWith(const std::string& testFault) override { return shared_.runsWith(testFault); }
    bool acquire(const std::wstring& serverPath, const std::string& renderDevice, std::wstring& error) override {
        return shared_.acquire(serverPath, renderDevice, error);
    }
    uint32_t serverPid() override { return shared_.serverPid(); }
    std::string gpuName() override { return shared_.gpuName(); }
    uint64_t sentSceneId() override { return shared_.sentSceneId(); }
    uint64_t jobId() override { return shared_.jobId(); }
    uint64_t sceneFingerprint(const std::vector<uint8_t>& bytes, uint64_t hashedBytes, const Scene& scene,
                              const std::string& baseFolder) override {
        return shared_.sceneFingerprint(bytes, hashedBytes, scene, baseFolder);
    }
    uint64_t sendLoad(const std::vector<uint8_t>& bytes, uint64_t sceneId, const std::string& baseFolder, uint32_t mode,
                      std::string& error) override {
        return shared_.sendLoad(bytes, sceneId, baseFolder, mode, error);
    }
    uint64_t startInteractive(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                              uint32_t frameIntervalMs, std::string& error) override {
        return shared_.startInteractive(jobStream, width, height, frameIntervalMs, error);
    }
    uint64_t updateInteractive(const std::vector<uint8_t>& jobStream, uint32_t width, uint32_t height,
                               std::string& error) override {
        return shared_.updateInteractive(jobStream, width, height, error);
    }
    bool pumpInteractive(ipr::ServerPoll& poll, uint32_t firstWaitMs,
                         const std::function<void(const std::string&, bool)>& log, std::string& error) override {
        if (armed) {
            armed = false;
            killAndWait(pid_t(shared_.serverPid()));
            ipr::ServerPoll before;
            const auto quiet = [](const std::string&, bool) {};
            for (int i = 0; i < 10000; ++i)
                if (!shared_.pumpInteractive(before, firstWaitMs, quiet, error)) return false;
            ADD_FAILURE() << "the killed server still answers";
        }
        return shared_.pumpInteractive(poll, firstWaitMs, log, error);
    }
    bool stopInteractive(uint32_t timeoutMs, std::string& error) override {
        return shared_.stopInteractive(timeoutMs, error);
    }

private:
    // SIGKILL, then wait until the process is a zombie (its pipe end closed) or gone.
    static void killAndWait(pid_t pid) {
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
        for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
            std::ifstream in(stat);
            std::string text;
            std::getline(in, text);
            const size_t end = text.rfind(')');
            if (!in || end == std::string::npos || text.substr(end + 2, 1) == "Z") return;
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "process " << pid << " is still there";
    }

    ipr::InteractiveServer& shared_;
};

class SessionOnServer : public SessionTest {
protected:
    SessionOnServer() { ipr::setInteractiveServer(&killing); }
    ~SessionOnServer() override {
        end();
        stopSharedServer();
        ipr::setInteractiveServer(nullptr);
    }

    // Runs update steps until `reached` holds; false when a step gave up or 120 s passed.
    template <class Condition>
    bool stepUntil(Condition reached) {
        for (const auto deadline = Clock::now() + 120s; Clock::now() < deadline;) {
            if (reached()) return true;
            if (!steps(1)) return reached();
        }
        return reached();
    }
    // The shared server's interactive job and process (the test's thread may take the lock: it
    // is the session's thread too).
    uint64_t jobId() {
        ServerLockHold hold;
        hold.take();
        return sharedServer().jobId();
    }
    pid_t serverPid() {
        ServerLockHold hold;
        hold.take();
        return pid_t(sharedServer().serverPid());
    }
    std::vector<std::string> messages(int level) const {
        std::vector<std::string> lines;
        for (const auto& m : context.logger.messages)
            if (int(m.type) == level) lines.push_back(toUtf8(m.text));
        return lines;
    }

    ScopedEnv server{"QUORIN_SERVER", builtProgram("quorin_server")};
    ScopedEnv noGpu{"QUORIN_GPU", nullptr};
    struct SharedServerInstalled {
        SharedServerInstalled() { ipr::installSharedInteractiveServer(); }
    } installed;
    KillingServer killing;
};

TEST_F(SessionOnServer, AServerThatRefusesEverySceneMakesTheSessionHoldUntilTheNextChange) {
    ScopedEnv fault("QUORIN_TEST_FAULT", "refuse_load");
    start(kIprStage);
    ASSERT_TRUE(stepUntil([&] { return session->holding(); })) << ::testing::PrintToString(sessionLog());
    for (const char* line : {"the whole scene was refused (1 in a row): ", "the whole scene was refused (2 in a row): ",
                             "the whole scene was refused (3 in a row): "})
        EXPECT_EQ(sessionLogWith(line).size(), 1u) << line << "\n" << ::testing::PrintToString(sessionLog());
    EXPECT_EQ(sessionLogWith("holding: no more scene sends until the next change in the scene").size(), 1u);
    EXPECT_EQ(sessionLogWith("server pid ").size(), 1u) << "the server with the fault is kept";
    const std::string holding =
        "Quorin: ActiveShade: the render server refused the scene 3 times (test fault "
        "refuse_load: the scene is refused). ActiveShade waits for the next change in the "
        "scene before trying again.";
    EXPECT_EQ(messages(3), std::vector<std::string>{holding});
    // A scene sent before the refusals arrived may still be answered; nothing more is sent.
    const size_t sent = sessionLogWith(": whole scene (").size();
    EXPECT_GE(sent, 3u);
    ASSERT_TRUE(steps(3));
    EXPECT_EQ(sessionLogWith(": whole scene (").size(), sent) << "nothing is sent while holding";
    EXPECT_TRUE(session->IsInteractiveSessionUpToDate(0));

    // A change tries once more; the next refusal holds again at once.
    context.sceneContainer().notifyNodesChanged();
    ASSERT_TRUE(steps(1));
    EXPECT_EQ(sessionLogWith("a change in the scene: trying the refused scene once more").size(), 1u);
    EXPECT_GT(sessionLogWith(": whole scene (").size(), sent);
    ASSERT_TRUE(stepUntil([&] { return session->holding(); })) << ::testing::PrintToString(sessionLog());
    EXPECT_EQ(sessionLogWith("the whole scene was refused (3 in a row): ").size(), 2u);
    EXPECT_EQ(messages(3), (std::vector<std::string>{holding, holding}));
    EXPECT_FALSE(session->stopped());
}

TEST_F(SessionOnServer, TheFourthLostServerStopsTheSession) {
    ScopedEnv noFault("QUORIN_TEST_FAULT", nullptr);
    start(kIprStage);
    for (size_t lost = 1; lost <= 4; ++lost) {
        SCOPED_TRACE(lost);
        ASSERT_TRUE(stepUntil([&] { return jobId() != 0; })) << ::testing::PrintToString(sessionLog());
        killing.armed = true;
        EXPECT_EQ(steps(1), lost < 4);
        ASSERT_EQ(sessionLogWith("server lost: ").size(), lost) << ::testing::PrintToString(sessionLog());
        EXPECT_EQ(session->stopped(), lost == 4);
    }
    EXPECT_EQ(sessionLogWith("server pid ").size(), 4u) << "three restarts";
    const std::vector<std::string> warnings = messages(2);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& w) {
                                return w.rfind("Quorin: ActiveShade: the render server failed (", 0) == 0 &&
                                       w.find("); restarting it.") != std::string::npos;
                            }),
              4);
    EXPECT_EQ(messages(3), std::vector<std::string>{"Quorin: ActiveShade stopped: the render server failed 3 times."});
    bool done = false;
    EXPECT_FALSE(session->UpdateSession(0, done));
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace quorin::max::testing
