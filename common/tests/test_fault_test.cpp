/*
 * Tests the one-shot fault switch: a name is armed, and the first matching consume call takes it
 * and disarms it. The cases cover other names, null, replacement and a race between threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/test_fault.h"

namespace quorin {
namespace {

class TestFault : public ::testing::Test {
protected:
    // The armed fault is shared by the process and would otherwise reach the next test.
    void TearDown() override { armTestFault(nullptr); }
};

TEST_F(TestFault, FiresOnceForTheArmedNameOnly) {
    armTestFault("device_lost");
    EXPECT_FALSE(consumeTestFault("oom"));
    // A null name matches nothing and must leave the armed fault in place for the next call.
    EXPECT_FALSE(consumeTestFault(nullptr));
    EXPECT_TRUE(consumeTestFault("device_lost"));
    EXPECT_FALSE(consumeTestFault("device_lost"));
}

TEST_F(TestFault, ArmingReplacesAndNullDisarms) {
    armTestFault("oom");
    armTestFault("device_lost");
    EXPECT_FALSE(consumeTestFault("oom"));
    armTestFault(nullptr);
    EXPECT_FALSE(consumeTestFault("device_lost"));
}

TEST_F(TestFault, ExactlyOneThreadWinsUnderContention) {
    for (int round = 0; round < 50; ++round) {
        armTestFault("device_lost");
        std::atomic<int> fired{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                // The threads spin until all eight exist, so their calls overlap as closely as
                // possible.
                while (!go.load()) {}
                if (consumeTestFault("device_lost")) fired.fetch_add(1);
            });
        }
        go.store(true);
        for (auto& thread : threads) thread.join();
        // A separate check and clear could let two threads win, giving 2.
        ASSERT_EQ(fired.load(), 1) << "round " << round;
    }
}

}  // namespace
}  // namespace quorin
