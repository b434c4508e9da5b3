// Other processes on POSIX.

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/processes.h"

namespace quorin::os {

// Zero and negative ids address process groups in kill, and a value above INT32_MAX would turn
// negative as pid_t.
bool isValidProcessId(uint32_t pid) { return pid > 0 && pid <= static_cast<uint32_t>(INT32_MAX); }

int openProcessHandle(uint32_t pid, int& handle) {
    handle = -1;
    if (!isValidProcessId(pid)) return ESRCH;
    handle = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    return handle < 0 ? errno : 0;
}

bool processExists(uint32_t pid) {
    if (!isValidProcessId(pid)) return false;
    // Signal 0 only checks. An error such as EPERM still means that the process exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace quorin::os
