// The main-thread loop: posting, sending, deferring and timers across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sdk/ui/tests/ui_test_window.h"

namespace quorin::ui {
namespace {

using namespace std::chrono_literals;
using uitest::makeRecordingWindow;
using uitest::received;
using uitest::receivedOf;

// Checks how work reaches the main thread: other threads post, send or defer, the test's thread
// pumps, and the assertions read what the recording window's procedure logged. That log is one
// list shared by all recording windows and touched on the main thread only; making a window clears
// it, so each test starts from an empty one. Tests either join their threads before pumping, which
// makes the queue's content certain, or pump while a sender is blocked, because that sender cannot
// finish otherwise.
constexpr unsigned kMessage = WM_APP + 7;

TEST(MainLoop, TheFirstThreadIsTheMainThread) {
    EXPECT_TRUE(isMainThread());
    // Starts as true so that the false expected below can only come from the thread; the count of
    // 1 further down serves the same purpose.
    bool elsewhere = true;
    std::thread([&] { elsewhere = isMainThread(); }).join();
    EXPECT_FALSE(elsewhere);
    size_t pumpedElsewhere = 1;
    std::thread([&] { pumpedElsewhere = pump(); }).join();
    EXPECT_EQ(pumpedElsewhere, 0u);
}

TEST(MainLoop, PostsFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    Hwnd window = makeRecordingWindow();
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([=] {
            // The parameters carry the proof: w names the posting thread and l its running number.
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(postMessage(window, kMessage, WParam(t), LParam(i)));
        });
    for (std::thread& thread : threads) thread.join();
    // All threads have been joined, so the 4 * 2000 = 8000 messages are already queued and a
    // single pump must handle them all.
    EXPECT_EQ(pump(), size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    // next[t] is the number expected next from thread t. Messages of different threads may
    // interleave freely, but a lost, doubled or reordered one breaks its own thread's count.
    for (const auto& r : receivedOf(kMessage)) EXPECT_EQ(r.l, next[r.w]++);
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
    destroyWindow(window);
}

TEST(MainLoop, DeferredTasksRunInOrderWithPostedMessages) {
    Hwnd window = makeRecordingWindow();
    std::vector<std::string> order;
    std::thread([&] {
        postMessage(window, kMessage, 1, 0);
        // The task records how many messages had arrived when it ran: 1 shows that it came after
        // the first post and before the second.
        deferToMain([&] { order.push_back("task after 1, saw " + std::to_string(received().size())); });
        postMessage(window, kMessage, 2, 0);
    }).join();
    EXPECT_TRUE(order.empty()) << "nothing runs before the main thread pumps";
    pump();
    EXPECT_EQ(order, std::vector<std::string>{"task after 1, saw 1"});
    EXPECT_EQ(receivedOf(kMessage), (std::vector<uitest::Received>{{kMessage, 1, 0}, {kMessage, 2, 0}}));
    destroyWindow(window);
}

TEST(MainLoop, PostsToAWindowThatWentAwayAreDroppedAndRefused) {
    Hwnd window = makeRecordingWindow();
    ASSERT_TRUE(postMessage(window, kMessage, 0, 0));
    destroyWindow(window);
    // Drops whatever the destruction itself logged, so the empty log below speaks for the queued
    // post alone.
    received().clear();
    EXPECT_EQ(pump(), 0u);
    EXPECT_TRUE(received().empty());
    EXPECT_FALSE(postMessage(window, kMessage, 0, 0));
    EXPECT_FALSE(postMessage(nullptr, kMessage, 0, 0));
}

TEST(MainLoop, SendFromAnotherThreadWaitsForTheMainLoopsAnswer) {
    Hwnd window = makeRecordingWindow();
    std::atomic<bool> answered{false};
    // A value the procedure does not answer, so the 0 below must have come back through the send.
    LResult answer = -5;
    std::thread sender([&] {
        // WM_CLOSE's default handling destroys the window and answers 0; the sender gets it
        // only after the main thread ran the procedure.
        answer = sendMessage(window, WM_APP + 1, 0, 0);
        answered = true;
    });
    // The main thread has to pump here; joining first would leave both threads waiting for each
    // other.
    EXPECT_TRUE(pumpUntil([&] { return answered.load(); }, 5s));
    sender.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(receivedOf(WM_APP + 1).size(), 1u);
    destroyWindow(window);
}

TEST(MainLoop, SendWithATimeLimitGivesUpWhenNobodyPumps) {
    Hwnd window = makeRecordingWindow();
    std::optional<LResult> answer = 1;
    const auto start = std::chrono::steady_clock::now();
    // The join blocks the main thread without pumping, so the time limit is the sender's only way
    // out.
    std::thread([&] { answer = sendMessageTimeout(window, kMessage, 0, 0, 100ms); }).join();
    EXPECT_FALSE(answer.has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    pump();  // the message is still handled; nobody waits for it any more
    EXPECT_EQ(receivedOf(kMessage).size(), 1u);
    destroyWindow(window);
}

TEST(MainLoop, AWaitingSenderIsReleasedWhenItsWindowGoesAway) {
    Hwnd window = makeRecordingWindow();
    std::optional<LResult> answer = 1;
    std::atomic<bool> sending{false};
    std::thread sender([&] {
        sending = true;
        answer = sendMessageTimeout(window, kMessage, 0, 0, 10s);
    });
    while (!sending) std::this_thread::yield();
    // The flag is set just before the send, so this pause gives the message time to get into the
    // queue.
    std::this_thread::sleep_for(50ms);  // the message waits in the queue; nobody pumps
    const auto start = std::chrono::steady_clock::now();
    destroyWindow(window);
    sender.join();
    // The sender's own limit is 10 s; returning in under 5 s shows that the destruction released
    // it and not the time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(receivedOf(kMessage).empty());
}

TEST(MainLoop, SendOnTheMainThreadCallsTheProcedureAtOnce) {
    Hwnd window = makeRecordingWindow();
    // Even a limit of zero gets an answer, since nothing is queued or waited for on this thread.
    EXPECT_EQ(sendMessageTimeout(window, kMessage, 3, 4, 0ms), std::optional<LResult>(0));
    EXPECT_EQ(receivedOf(kMessage), (std::vector<uitest::Received>{{kMessage, 3, 4}}));
    // A made-up handle that names no window gives no value, which differs from an answer of 0.
    EXPECT_FALSE(sendMessageTimeout(reinterpret_cast<Hwnd>(uintptr_t(8)), kMessage, 0, 0, 0ms).has_value());
    destroyWindow(window);
}

std::atomic<int> g_ticks{0};

// Counts only ticks that carry no window, as those of a thread timer do.
void countTicks(Hwnd window, unsigned message, uintptr_t, uint32_t) {
    if (!window && message == WM_TIMER) ++g_ticks;
}

TEST(MainLoop, TimersRepeatUntilKilledAndFireOncePerPump) {
    Hwnd window = makeRecordingWindow();
    // With an interval of 0 the timer is due at every pump, so two pumps give exactly two
    // messages, each with the id 9 in w.
    ASSERT_EQ(setTimer(window, 9, 0, nullptr), 9u);
    pump();
    pump();
    EXPECT_EQ(receivedOf(WM_TIMER), (std::vector<uitest::Received>{{WM_TIMER, 9, 0}, {WM_TIMER, 9, 0}}));
    EXPECT_TRUE(killTimer(window, 9));
    EXPECT_FALSE(killTimer(window, 9));
    pump();
    EXPECT_EQ(receivedOf(WM_TIMER).size(), 2u);

    // A thread timer calls its procedure; the layer picks its id.
    const uintptr_t id = setTimer(nullptr, 0, 30, countTicks);
    ASSERT_NE(id, 0u);
    // Waiting for two ticks shows that the timer repeats; 5 s is only the upper bound.
    EXPECT_TRUE(pumpUntil([] { return g_ticks >= 2; }, 5s));
    EXPECT_TRUE(killTimer(nullptr, id));
    EXPECT_EQ(setTimer(reinterpret_cast<Hwnd>(uintptr_t(8)), 1, 0, nullptr), 0u) << "no such window";
    destroyWindow(window);
}

TEST(MainLoop, ATimerOfAWindowGoesWithIt) {
    Hwnd window = makeRecordingWindow();
    setTimer(window, 1, 0, nullptr);
    destroyWindow(window);
    // Killing fails because the timer is already gone.
    EXPECT_FALSE(killTimer(window, 1));
}

}  // namespace
}  // namespace quorin::ui
