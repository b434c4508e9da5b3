#pragma once

// Runs test code under a file-size limit (ulimit -f) in a child process, with the limit's signal
// (SIGXFSZ) at its default action, as a host program that does not ignore it gives it to a
// module: a write that reaches the limit then kills the child instead of failing.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace quorin::testing {

struct LimitedRun {
    int signal = 0;    // the signal that ended the child; 0 when it ran to its end
    std::string text;  // what `work` returned
};

// Forks; the child sets the limit to `limitBytes`, runs `work` and hands its text back.
inline LimitedRun runUnderFileSizeLimit(uint64_t limitBytes, const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {-1, "cannot create a pipe"};
    const pid_t child = ::fork();
    if (child < 0) return {-1, "cannot fork"};
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::signal(SIGXFSZ, SIG_DFL);
        const struct rlimit limit = {rlim_t(limitBytes), rlim_t(limitBytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string text = work();
        for (size_t at = 0; at < text.size();) {
            const ssize_t put = ::write(pipeEnds[1], text.data() + at, text.size() - at);
            if (put <= 0) break;
            at += size_t(put);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    LimitedRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        run.text.append(buffer, size_t(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return {-1, "cannot wait for the child"};
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace quorin::testing
