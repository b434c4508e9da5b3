// quorin_server: the render server a client starts, one process per client.

#include <cstdio>
#include <exception>

#include "platform/signals.h"
#include "server/server_main.h"

int main(int argc, char** argv) {
    // The client sends standard output into the server's log file: at the file-size limit
    // (ulimit -f, inherited from the host) log lines are lost, but the server goes on.
    quorin::os::ignoreFileSizeLimitSignal();
    try {
        return quorin::server::serverMain(argc, argv);
    } catch (const std::exception& failure) {
        std::printf("[quorin] ERROR: %s\n", failure.what());
        std::fflush(stdout);
        return 7;
    }
}
