// Prints this process's id and the first three names it makes, one a line.
#include <cstdio>

#include "ipc/names.h"
#include "platform/this_process.h"

int main() {
    std::printf("%u\n", quorin::os::processId());
    for (const char* purpose : {"pipe", "scene", "frame"})
        std::printf("%s\n", quorin::ipc::makeIpcName(purpose).c_str());
    return 0;
}
