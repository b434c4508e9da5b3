// A stand-in for quorincli in the command-line road's tests. It prints what it was given (each
// argument on a line, its folder, its open descriptors, whether standard input is empty) and then
// does what QUORIN_FIXTURE_MODE says:
//   exit:N         exits with N
//   error          prints a "[quorin] ERROR: ..." line on standard error and exits with 1
//   sleep          sleeps 60 s
//   ignore-term    ignores SIGTERM and sleeps 60 s
//   group          starts a grandchild that sleeps 60 s, prints its pid, sleeps 60 s
//   render:WxH     writes <--out>.pfm of W x H (pixel (x, y) = x, y, 0.5 bottom row first) after
//                  two pass lines; with nan-render:WxH pixel (0, 0) is NaN and the exit code 2
//   tail           ends with a line without a line feed
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void printDescriptors() {
    std::string list;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            if (std::atoi(entry->d_name) == own) continue;
            list += std::string(list.empty() ? "" : " ") + entry->d_name;
        }
        ::closedir(dir);
    }
    std::printf("fds=%s\n", list.c_str());
}

bool writePfm(const std::string& path, int width, int height, bool withNan) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "PF\n%d %d\n-1.0\n", width, height);
    for (int row = height - 1; row >= 0; --row)
        for (int x = 0; x < width; ++x) {
            float rgb[3] = {float(x), float(row), 0.5f};
            if (withNan && x == 0 && row == 0) rgb[0] = std::nanf("");
            std::fwrite(rgb, sizeof(float), 3, f);
        }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) std::printf("argv[%d]=%s\n", i, argv[i]);
    char cwd[4096] = {};
    std::printf("cwd=%s\n", ::getcwd(cwd, sizeof cwd) ? cwd : "?");
    printDescriptors();
    char byte;
    std::printf("stdin=%s\n", ::read(0, &byte, 1) == 0 ? "empty" : "not empty");
    std::fflush(stdout);

    const char* value = std::getenv("QUORIN_FIXTURE_MODE");
    const std::string mode = value ? value : "";
    if (mode.rfind("exit:", 0) == 0) return std::atoi(mode.c_str() + 5);
    if (mode == "error") {
        std::fprintf(stderr, "[quorin] ERROR: the scene is broken\n");
        return 1;
    }
    if (mode == "ignore-term") ::signal(SIGTERM, SIG_IGN);
    if (mode == "group") {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::sleep(60);
            ::_exit(0);
        }
        std::printf("grandchild=%d\n", int(grandchild));
        std::fflush(stdout);
    }
    if (mode == "sleep" || mode == "ignore-term" || mode == "group") {
        std::printf("sleeping\n");
        std::fflush(stdout);
        for (int i = 0; i < 600; ++i) ::usleep(100000);
        return 0;
    }
    if (mode.rfind("render:", 0) == 0 || mode.rfind("nan-render:", 0) == 0) {
        const bool withNan = mode[0] == 'n';
        int width = 0, height = 0;
        std::sscanf(mode.c_str() + mode.find(':') + 1, "%dx%d", &width, &height);
        std::string out;
        for (int i = 1; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
        std::printf("[quorin]   pass 0: 2 spp (samples 0..1), GPU 1.000 ms (budget 2 ms)\n");
        std::printf("[quorin]   pass 1: 2 spp (samples 2..3), GPU 1.000 ms (budget 2 ms)\n");
        std::printf("[quorin] rendered\n");
        std::fflush(stdout);
        if (out.empty() || !writePfm(out + ".pfm", width, height, withNan)) return 1;
        return withNan ? 2 : 0;
    }
    if (mode == "tail") {
        std::printf("first\nlast without a line feed");
        return 0;
    }
    return 0;
}
