// A client that starts its server from a thread that then ends, as a host's worker thread
// would, and waits to be killed: "pid N" on standard output once the server answered and the
// starting thread is gone. Usage: ipc_thread_client SERVER LOG.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "common/utf8.h"
#include "ipc/server_connection.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ipc_thread_client SERVER LOG\n");
        return 2;
    }
    quorin::ipc::ServerConnection connection;
    quorin::ipc::ServerConfig config;
    config.serverPath = quorin::toWide(argv[1]);
    config.logPath = quorin::toWide(argv[2]);
    bool started = false;
    std::string error;
    std::thread([&] { started = connection.start(config, error); }).join();
    if (!started) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("pid %lu\n", static_cast<unsigned long>(connection.serverPid()));
    std::fflush(stdout);
    for (;;) ::pause();
}
