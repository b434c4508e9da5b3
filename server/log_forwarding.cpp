// The log sink that sends every log line to the client as LOGL.
//
// Any thread may log at any time (the engine's background pipeline compile included), also
// while the session installs or removes the sink. The target is an atomic pointer, and removal
// waits until no thread is inside a forward any more, so once removeLogForwarding returns no
// thread touches the server again; a forward that started before still finds the pipe alive or
// fails its send quietly once the pipe is closed.

#include <atomic>
#include <cstring>
#include <thread>

#include "common/log.h"
#include "server/server.h"

namespace quorin::server {

namespace {

std::atomic<Server*> g_target{nullptr};
std::atomic<int> g_forwardsInFlight{0};
thread_local bool t_forwarding = false;

}  // namespace

void installLogForwarding(Server* server) {
    g_target.store(server);
    setLogSink(&forwardLogLine, nullptr);
}

void removeLogForwarding() {
    g_target.store(nullptr);
    setLogSink(nullptr, nullptr);
    while (g_forwardsInFlight.load() != 0) std::this_thread::yield();
}

void forwardLogLine(const char* line, void*) {
    if (t_forwarding) return;  // a line logged while this thread forwards is not sent again
    g_forwardsInFlight.fetch_add(1);
    if (Server* server = g_target.load()) {
        t_forwarding = true;
        const size_t length = std::strlen(line);
        const size_t bytes = length < ipc::kMaxLogLineBytes ? length : ipc::kMaxLogLineBytes;
        const uint16_t flags = std::strncmp(line, "warning", 7) == 0 ? ipc::kFlagWarning : 0;
        std::string error;
        // A line that cannot be sent is dropped: the log on standard output keeps it.
        server->pipe_.send(ipc::kLogl, server->currentRequestId_.load(), line, bytes, error, flags, nullptr, 0,
                           kSendTimeoutMs);
        t_forwarding = false;
    }
    g_forwardsInFlight.fetch_sub(1);
}

}  // namespace quorin::server
