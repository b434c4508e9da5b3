/*
 * Ends this process when another one ends. The watcher tries a process handle first and falls back
 * to polling; either way a detached thread finishes in a function that never returns, so there is
 * nothing to join or stop.
 */
#include "server/parent_watch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/processes.h"
#include "server/command_line.h"

namespace quorin::server {

namespace {

constexpr uint32_t kPollIntervalMs = 100;
// Only bounds a single wait: when it runs out with the parent alive, the loop waits again.
constexpr uint32_t kHandleWaitMs = 60000;

[[noreturn]] void parentExited(uint32_t pid) {
    std::printf("[quorin] parent process %lu exited: quorin_server exits\n", static_cast<unsigned long>(pid));
    std::fflush(stdout);
    // _Exit does not flush stdio buffers, hence the explicit flush above.
    std::_Exit(kExitParentGone);
}

void pollUntilGone(uint32_t pid) {
    while (os::processExists(pid)) os::sleepMs(kPollIntervalMs);
    parentExited(pid);
}

void waitOnHandle(int handle, uint32_t pid) {
    for (;;) {
        bool exited = false;
        if (os::waitReadable(handle, kHandleWaitMs, exited) != 0) break;  // the handle failed: ask instead
        if (exited) parentExited(pid);
    }
    // The thread owns the handle and closes it before it goes over to polling.
    os::closeFd(handle);
    pollUntilGone(pid);
}

}  // namespace

bool watchParent(uint32_t pid) {
    int handle = -1;
    const int failure = os::openProcessHandle(pid, handle);
    // ESRCH is a definite answer; after other failures the process may still be running, so its
    // existence is asked below.
    if (failure == ESRCH) return false;
    if (failure == 0) {
        std::thread(waitOnHandle, handle, pid).detach();
        return true;
    }
    if (!os::processExists(pid)) return false;
    std::thread(pollUntilGone, pid).detach();
    return true;
}

}  // namespace quorin::server
