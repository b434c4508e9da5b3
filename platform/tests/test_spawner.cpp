// Starts `CHILD sleep 60000` with killWithParent, from the main thread ("main") or from a thread
// that ends right after ("thread"), prints the child's id and sleeps until it is killed.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string from = argv[1];
    std::optional<quorin::Process> child;
    const auto spawn = [&] {
        quorin::SpawnOptions options;
        options.killWithParent = true;
        quorin::SpawnError error;
        child = quorin::Process::spawn({argv[2], "sleep", "60000"}, options, error);
    };
    if (from == "thread") std::thread(spawn).join();
    else spawn();
    if (!child) return 3;
    std::printf("%u\n", child->pid());
    std::fflush(stdout);
    for (;;) ::pause();
}
