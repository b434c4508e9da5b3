// quorin_server: the render server a client starts, one process per client.

#include <cstdio>
#include <exception>

#include "server/server_main.h"

int main(int argc, char** argv) {
    try {
        return quorin::server::serverMain(argc, argv);
    } catch (const std::exception& failure) {
        std::printf("[quorin] ERROR: %s\n", failure.what());
        std::fflush(stdout);
        return 7;
    }
}
