// A child for the process tests. "report": prints its working folder, its open descriptors and
// whether standard input is at its end, on standard output and error; "flood N": writes N
// bytes; "sleep MS"; "exit CODE"; "group MS": starts a grandchild that sleeps 60 s, prints its id
// and then sleeps MS.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const long value = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (what == "report") {
        char cwd[4096] = {};
        if (!getcwd(cwd, sizeof cwd)) return 3;
        std::printf("cwd %s\n", cwd);
        std::string fds;
        if (DIR* dir = opendir("/proc/self/fd")) {
            const int own = dirfd(dir);
            while (const dirent* entry = readdir(dir)) {
                if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
                fds += std::string(" ") + entry->d_name;
            }
            closedir(dir);
        }
        std::printf("fds%s\n", fds.c_str());
        std::fflush(stdout);
        char c;
        std::fprintf(stderr, "stdin %s\n", read(0, &c, 1) == 0 ? "eof" : "data");
        return 0;
    }
    if (what == "flood") {
        std::string block(4096, 'x');
        for (long left = value; left > 0; left -= long(block.size()))
            std::fwrite(block.data(), 1, std::min<size_t>(block.size(), size_t(left)), stdout);
        return 0;
    }
    if (what == "group") {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            _exit(0);
        }
        std::printf("%d\n", int(grandchild));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(value));
        return 0;
    }
    if (what == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(value));
    if (what == "exit") return int(value);
    return 0;
}
