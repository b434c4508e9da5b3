/*
 * Collects work from any thread and runs it on the main thread as window messages, tasks and timer
 * calls. One process-wide Loop keeps the sent and posted queues and the timers under its mutex;
 * whoever adds work raises the generation count and signals the wakeup that pumpUntil waits on.
 * pump takes items out under the lock but runs them with it released, so handlers may post, set
 * timers or pump again. A sender on another thread blocks on its own SendState until pump or
 * forgetWindow finishes it.
 */
#include "sdk/ui/main_loop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "sdk/ui/ui_internal.h"
#include "sdk/ui/window.h"

namespace quorin::ui {

namespace {

using Clock = std::chrono::steady_clock;

// A message sent from another thread: the sender waits on it.
struct SendState {
    std::mutex mutex;
    std::condition_variable done;
    // Kept apart from the result because an empty result is an outcome too: forgetWindow finishes
    // a send without a value.
    bool finished = false;
    std::optional<LResult> result;

    void finish(std::optional<LResult> answer) {
        {
            std::lock_guard lock(mutex);
            finished = true;
            result = answer;
        }
        done.notify_all();
    }
};

struct Sent {
    Hwnd window;
    unsigned message;
    WParam w;
    LParam l;
    // Shared by the queue and the sender: a sender that timed out can leave, and the pump still
    // has a live state to finish.
    std::shared_ptr<SendState> state;
};

// A posted message, or (with no window) a task.
struct Posted {
    Hwnd window = nullptr;
    unsigned message = 0;
    WParam w = 0;
    LParam l = 0;
    std::function<void()> task;
};

// The window and the id together identify a timer, so two windows can use the same id.
struct Timer {
    Hwnd window;
    uintptr_t id;
    std::chrono::milliseconds delay;
    TimerProc procedure;
    Clock::time_point due;
};

struct Loop {
    // Atomic because isMainThread() reads it from any thread without taking the mutex.
    std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
    std::mutex mutex;
    std::condition_variable wakeup;
    uint64_t generation = 0;  // counts new work, so a waiting pump sees any of it
    std::deque<Sent> sent;
    std::deque<Posted> posted;
    std::vector<Timer> timers;
    // Starts at 1 because 0 is setTimer's answer for failure.
    uintptr_t nextThreadTimerId = 1;
};

// Never destroyed: other threads may still post while the process ends.
Loop& loop() {
    static Loop* const instance = new Loop;
    return *instance;
}

// The thread that initialises the layer (the process's first thread) is the main thread until
// a host binds another.
[[maybe_unused]] const bool g_loopReady = (loop(), true);

const Clock::time_point g_start = Clock::now();

uint32_t tickMs() {
    // The cast keeps the low 32 bits, so the tick starts again from 0 after about 49.7 days.
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count());
}

void notifyWork(Loop& l) { l.wakeup.notify_all(); }

std::optional<Sent> takeSent(Loop& l) {
    std::lock_guard lock(l.mutex);
    if (l.sent.empty()) return std::nullopt;
    Sent item = std::move(l.sent.front());
    l.sent.pop_front();
    return item;
}

std::optional<Posted> takePosted(Loop& l) {
    std::lock_guard lock(l.mutex);
    if (l.posted.empty()) return std::nullopt;
    Posted item = std::move(l.posted.front());
    l.posted.pop_front();
    return item;
}

// Fires each due timer that has not fired in this pump yet; answers how many fired.
size_t fireDueTimers(Loop& l, std::set<std::pair<Hwnd, uintptr_t>>& fired) {
    std::vector<Timer> due;
    {
        std::lock_guard lock(l.mutex);
        const Clock::time_point now = Clock::now();
        for (Timer& timer : l.timers) {
            // Once per pump is the limit: a timer with delay 0 is due again at once and would
            // otherwise keep the pump busy up to its budget.
            if (timer.due > now || fired.count({timer.window, timer.id})) continue;
            // Counted from now, so missed periods are not made up: a 10 ms timer first looked at
            // 35 ms after it was set fires once and is next due at 45 ms.
            timer.due = now + timer.delay;
            due.push_back(timer);
        }
    }
    size_t count = 0;
    for (const Timer& timer : due) {
        // The mark outlives the call, so a procedure that sets the same window and id again does
        // not fire a second time in this pump.
        fired.insert({timer.window, timer.id});
        {
            // A timer killed by an earlier one of this round does not fire.
            std::lock_guard lock(l.mutex);
            const bool alive = std::any_of(l.timers.begin(), l.timers.end(), [&](const Timer& t) {
                return t.window == timer.window && t.id == timer.id;
            });
            if (!alive) continue;
        }
        // Called with the loop's mutex released, because the procedure may itself call setTimer or
        // killTimer, which lock it.
        if (timer.procedure) timer.procedure(timer.window, WM_TIMER, timer.id, tickMs());
        else detail::dispatch(timer.window, WM_TIMER, timer.id, 0);
        ++count;
    }
    return count;
}

// The longest a pump rests before it looks again on its own.
constexpr std::chrono::milliseconds kRestLimit{20};
// A pump stops after this much work even when handlers keep making more.
constexpr size_t kPumpBudget = 1'000'000;

}  // namespace

void bindMainThread() { loop().mainThread.store(std::this_thread::get_id()); }

bool isMainThread() { return loop().mainThread.load() == std::this_thread::get_id(); }

bool postMessage(Hwnd window, unsigned message, WParam w, LParam l) {
    if (!isWindow(window)) return false;
    Loop& lp = loop();
    {
        std::lock_guard lock(lp.mutex);
        lp.posted.push_back({window, message, w, l, {}});
        // Raised under the mutex that pumpUntil holds when it compares the count, so work queued
        // just before its wait is not slept through.
        ++lp.generation;
    }
    notifyWork(lp);
    return true;
}

void deferToMain(std::function<void()> task) {
    // An empty function is turned away because pump treats an entry without a task as a window
    // message.
    if (!task) return;
    Loop& lp = loop();
    {
        std::lock_guard lock(lp.mutex);
        lp.posted.push_back({nullptr, 0, 0, 0, std::move(task)});
        ++lp.generation;
    }
    notifyWork(lp);
}

namespace {

// Queues the message with a fresh state and blocks on that state. It must not run on the main
// thread: without a limit it would wait for the one thread that can finish it.
std::optional<LResult> sendFromOtherThread(Hwnd window, unsigned message, WParam w, LParam l,
                                           std::optional<std::chrono::milliseconds> limit) {
    if (!isWindow(window)) return std::nullopt;
    Loop& lp = loop();
    auto state = std::make_shared<SendState>();
    {
        std::lock_guard lock(lp.mutex);
        lp.sent.push_back({window, message, w, l, state});
        ++lp.generation;
    }
    notifyWork(lp);
    std::unique_lock lock(state->mutex);
    // Both waits test finished, which covers an answer that came before the wait began and whose
    // notification has already passed.
    if (limit) {
        if (!state->done.wait_for(lock, *limit, [&] { return state->finished; })) return std::nullopt;
    } else {
        state->done.wait(lock, [&] { return state->finished; });
    }
    return state->result;
}

}  // namespace

LResult sendMessage(Hwnd window, unsigned message, WParam w, LParam l) {
    // The direct call goes ahead of everything still queued. A missing answer becomes 0 here, so
    // callers that must tell it from a real 0 need sendMessageTimeout.
    if (isMainThread()) return detail::dispatch(window, message, w, l).value_or(0);
    return sendFromOtherThread(window, message, w, l, std::nullopt).value_or(0);
}

std::optional<LResult> sendMessageTimeout(Hwnd window, unsigned message, WParam w, LParam l,
                                          std::chrono::milliseconds limit) {
    // The limit has no effect on the main thread: the procedure runs to its end.
    if (isMainThread()) return detail::dispatch(window, message, w, l);
    return sendFromOtherThread(window, message, w, l, limit);
}

// After each sent or posted item the search starts again at the top, so with A and B posted, a
// message sent from another thread during A runs before B. Timers get a turn only when both queues
// are empty, and paints only when no timer fired.
size_t pump() {
    if (!isMainThread()) return 0;
    Loop& lp = loop();
    size_t handled = 0;
    std::set<std::pair<Hwnd, uintptr_t>> firedTimers;
    // Checked between rounds only, so one batch of timers or paints can carry the count past the
    // budget.
    while (handled < kPumpBudget) {
        if (std::optional<Sent> item = takeSent(lp)) {
            item->state->finish(detail::dispatch(item->window, item->message, item->w, item->l));
            ++handled;
            continue;
        }
        if (std::optional<Posted> item = takePosted(lp)) {
            if (item->task) item->task();
            else detail::dispatch(item->window, item->message, item->w, item->l);
            ++handled;
            continue;
        }
        if (const size_t fired = fireDueTimers(lp, firedTimers)) {
            handled += fired;
            continue;
        }
        const std::vector<Hwnd> paints = detail::takeWindowsToPaint();
        if (paints.empty()) break;
        for (Hwnd window : paints) detail::dispatch(window, WM_PAINT, 0, 0);
        handled += paints.size();
    }
    return handled;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    Loop& lp = loop();
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(lp.mutex);
            // Read before pumping, so work that arrives during pump() or done() makes the count
            // differ and the wait below ends at once.
            seen = lp.generation;
        }
        // Off the main thread this handles nothing, and the loop only waits and checks done().
        // Even a limit of 0 gets one pump and one check.
        pump();
        if (done()) return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        // The rest is kept short because done() may depend on something that never raises the
        // generation.
        Clock::time_point wakeAt = std::min(deadline, now + kRestLimit);
        std::unique_lock lock(lp.mutex);
        // With 50 ms left and a timer due in 5 ms, the wait ends after 5 ms instead of the 20 ms
        // rest.
        for (const Timer& timer : lp.timers) wakeAt = std::min(wakeAt, timer.due);
        lp.wakeup.wait_until(lock, wakeAt, [&] { return lp.generation != seen; });
    }
}

uintptr_t setTimer(Hwnd window, uintptr_t id, unsigned delayMs, TimerProc procedure) {
    if (window && !isWindow(window)) return 0;
    Loop& lp = loop();
    {
        std::lock_guard lock(lp.mutex);
        // Without a window the caller's id is ignored, so each such call adds a new timer and only
        // the returned id can kill it.
        if (!window) id = lp.nextThreadTimerId++;
        const auto delay = std::chrono::milliseconds(delayMs);
        const Timer timer{window, id, delay, procedure, Clock::now() + delay};
        auto existing = std::find_if(lp.timers.begin(), lp.timers.end(),
                                     [&](const Timer& t) { return t.window == window && t.id == id; });
        if (existing != lp.timers.end()) *existing = timer;
        else lp.timers.push_back(timer);
        // Wakes a resting pumpUntil so that it works out its wake time again with this timer
        // included.
        ++lp.generation;
    }
    notifyWork(lp);
    return id;
}

// No wakeup is needed: a pump resting until this timer was due just wakes and finds nothing to
// fire.
bool killTimer(Hwnd window, uintptr_t id) {
    Loop& lp = loop();
    std::lock_guard lock(lp.mutex);
    const auto found = std::find_if(lp.timers.begin(), lp.timers.end(),
                                    [&](const Timer& t) { return t.window == window && t.id == id; });
    if (found == lp.timers.end()) return false;
    lp.timers.erase(found);
    return true;
}

namespace detail {

// Queues nothing itself; the raised count only ends a pumpUntil rest early so that it pumps again.
void wake() {
    Loop& lp = loop();
    {
        std::lock_guard lock(lp.mutex);
        ++lp.generation;
    }
    notifyWork(lp);
}

void forgetWindow(Hwnd window) {
    Loop& lp = loop();
    std::vector<std::shared_ptr<SendState>> released;
    {
        std::lock_guard lock(lp.mutex);
        // Tasks have no window and must survive, whatever window is being forgotten.
        std::erase_if(lp.posted, [&](const Posted& p) { return !p.task && p.window == window; });
        std::erase_if(lp.timers, [&](const Timer& t) { return t.window == window; });
        for (auto it = lp.sent.begin(); it != lp.sent.end();) {
            if (it->window == window) {
                released.push_back(it->state);
                it = lp.sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The senders are released after the loop's mutex, so that mutex and a SendState's are never
    // held together.
    for (const auto& state : released) state->finish(std::nullopt);
}

}  // namespace detail

}  // namespace quorin::ui
