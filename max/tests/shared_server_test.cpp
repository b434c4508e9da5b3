// The shared render-server manager: its lock, the device and fault choice, the server's log
// names, the wording of start failures and the stop paths (without a GPU: a missing or
// refusing server).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/testing/scoped_env.h"
#include "common/testing/temp_folder.h"
#include "common/utf8.h"
#include "max/core/output_folder.h"
#include "max/core/render_pause.h"
#include "max/server/server_start.h"
#include "max/server/shared_server.h"
#include "standin/maxhost/fake_host.h"

namespace quorin::max {
namespace {

using namespace std::chrono_literals;

// The lock counts how often its owner took it and is free again only after as many unlocks. It is
// shared by the whole process, so a missing unlock here would block other threads in later tests.
TEST(ServerLock, IsRecursiveForItsOwnerAndTimedForOthers) {
    ServerLock& lock = serverLock();
    lock.lock();
    EXPECT_TRUE(lock.tryLockFor(0)) << "the owner takes it again";
    // The tries that should fail need a thread of their own, as the owner would simply get the
    // lock again. Joining before the check makes sure the result was written; -1 stands for no
    // result yet.
    std::atomic<int> taken{-1};
    std::thread([&] { taken = lock.tryLockFor(30) ? 1 : 0; }).join();
    EXPECT_EQ(taken, 0) << "another thread gives up after its time";
    lock.unlock();
    std::thread([&] { taken = lock.tryLockFor(0) ? 1 : 0; }).join();
    EXPECT_EQ(taken, 0) << "one unlock of two keeps it held";
    lock.unlock();

    // A waiter gets it as soon as the owner lets go.
    lock.lock();
    std::thread waiter([&] {
        taken = lock.tryLockFor(5000) ? 1 : 0;
        // The waiter has to release the lock itself, because it became the owner and is about to
        // end.
        if (taken) lock.unlock();
    });
    // Gives the waiter time to start waiting. Should it start later, it finds the lock free and
    // the test still passes.
    std::this_thread::sleep_for(50ms);
    lock.unlock();
    waiter.join();
    EXPECT_EQ(taken, 1);
}

TEST(RenderDevice, TheTestOverrideWinsAndNamesItself) {
    struct Case {
        const char* env;
        std::string parameter;
        std::string device;
        std::string source;
    };
    // Without the variable the parameter counts, and an empty one becomes auto. With it, its text
    // is passed on unchanged, even "bogus": whether a device name is valid is not decided here.
    const std::vector<Case> cases = {
        {nullptr, "", "auto", "scene setting render_device"},
        {nullptr, "gpu-0123", "gpu-0123", "scene setting render_device"},
        {"GPU-aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "auto", "GPU-aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
         "environment variable QUORIN_GPU (test override)"},
        {"bogus", "auto", "bogus", "environment variable QUORIN_GPU (test override)"},
    };
    for (const Case& c : cases) {
        ScopedEnv gpu("QUORIN_GPU", c.env);
        std::string source;
        EXPECT_EQ(chooseRenderDevice(c.parameter, source), c.device);
        EXPECT_EQ(source, c.source);
    }
}

TEST(ServerStartFailure, TheServersOwnNoGpuSentenceIsShownWithoutItsLogReference) {
    // In the first case both the exit code in front and the log reference behind are cut away. A
    // text without the GPU sentence is kept whole and gets the general prefix.
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"the server exited (exit code 3): Quorin needs an NVIDIA RTX GPU; none was found (server log: /x/y.log)",
         L"Quorin needs an NVIDIA RTX GPU; none was found"},
        {"Quorin needs an NVIDIA RTX GPU", L"Quorin needs an NVIDIA RTX GPU"},
        {"no handshake within 60000 ms", L"cannot start the render server: no handshake within 60000 ms"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(describeServerStartFailure(text), message);
        // rfind from position 0 tests for a prefix, so the expected answer is true for the first
        // two cases and false for the third.
        EXPECT_EQ(isNoGpuMessage(text), message.rfind(L"Quorin needs", 0) == 0);
    }
}

TEST(ServerLog, NamesCountUpInTheServerSubfolder) {
    ServerLockHold hold;
    // Held over both calls, so that no other holder of the lock can take a number between them.
    hold.take();
    const std::wstring first = serverLogPath();
    const std::wstring second = serverLogPath();
    const std::wstring prefix = outputFolder() + L"/server/quorin_server_" + std::to_wstring(::getpid()) + L"_";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << toUtf8(first);
    // The number depends on how many names this process has handed out before, so it is read from
    // the first name. stoul stops at the dot: "7.log" gives 7, and the second name must then end
    // in 8.log.
    const unsigned n = std::stoul(first.substr(prefix.size()));
    EXPECT_EQ(second, prefix + std::to_wstring(n + 1) + L".log");
    EXPECT_TRUE(std::filesystem::is_directory(toUtf8(outputFolder() + L"/server")));
}

class Acquire : public ::testing::Test {
protected:
    // The shared server outlives a single test. It is stopped here, before the members are
    // destroyed, so the host and the variables are still in place.
    ~Acquire() override { stopSharedServer(); }
    maxhost::FakeHost host;
    ScopedEnv noGpu{"QUORIN_GPU", nullptr};
    ScopedEnv noFault{"QUORIN_TEST_FAULT", nullptr};
    ScopedEnv noServer{"QUORIN_SERVER", nullptr};
};

TEST_F(Acquire, RefusesWhatCannotWork) {
    ServerLockHold hold;
    hold.take();
    std::wstring error;
    EXPECT_FALSE(acquireServer(L"/no/such/quorin_server", "auto", error, {}));
    EXPECT_EQ(error,
              L"quorin_server not found (set the renderer parameter server_path or the QUORIN_SERVER "
              L"environment variable)");

    quorin::testing::TempFolder folder;
    // An executable script that exits at once. It gets past the search for the file, so that the
    // device check and then the start itself are reached.
    const std::string program = folder.write("quorin_server", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_FALSE(acquireServer(toWide(program), "not-a-device", error, {}));
    EXPECT_EQ(error, L"the render device 'not-a-device' (scene setting render_device) is not 'auto' or a GPU UUID");
    EXPECT_FALSE(sharedServer().isRunning()) << "nothing was started";

    // A program that is no server: the start fails with the connection's own reason.
    EXPECT_FALSE(acquireServer(toWide(program), "auto", error, {}));
    EXPECT_EQ(error.rfind(L"cannot start the render server: ", 0), 0u) << toUtf8(error);
    EXPECT_TRUE(sharedServerExists()) << "the connection stays for the next try";
}

TEST_F(Acquire, ShutdownIsRegisteredOnceAndStoppingUnregistersIt) {
    registerShutdownNotify();
    registerShutdownNotify();
    EXPECT_EQ(host.notifications().count(NOTIFY_SYSTEM_SHUTDOWN), 1);
    {
        ServerLockHold hold;
        hold.take();
        // Asking for the shared server is enough to create it, which gives the broadcast something
        // to remove.
        sharedServer();
    }
    unregisterRenderNotifications();  // left registered with an earlier host of this process
    registerRenderNotifications();
    // The broadcast alone must stop the server and withdraw all three callbacks.
    host.notifications().broadcast(NOTIFY_SYSTEM_SHUTDOWN);
    EXPECT_FALSE(sharedServerExists());
    EXPECT_EQ(host.notifications().count(NOTIFY_SYSTEM_SHUTDOWN), 0);
    // The interactive sessions' render callback goes first, the shutdown notification last.
    EXPECT_EQ(host.notifications().unregistered(),
              (std::vector<int>{NOTIFY_PRE_RENDER, NOTIFY_POST_RENDER, NOTIFY_SYSTEM_SHUTDOWN}));
    EXPECT_FALSE(renderNotificationsRegistered());
    stopSharedServer();  // nothing left to stop
    EXPECT_FALSE(sharedServerExists());
    // Still three: a second stop unregisters nothing again.
    EXPECT_EQ(host.notifications().unregistered().size(), 3u);
}

}  // namespace
}  // namespace quorin::max
