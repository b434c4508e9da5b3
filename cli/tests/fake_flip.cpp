// Stands in for the FLIP program in tests. Told through the environment what to do:
//   FAKE_FLIP_MEAN     text printed after "Mean:" (no Mean line when unset)
//   FAKE_FLIP_EXIT     exit code (0 when unset)
//   FAKE_FLIP_SLEEP_MS milliseconds to sleep before answering
//   FAKE_FLIP_ARGS     file that receives each argument on a line, then "stdin: eof" or "stdin: data"
// With -d DIR and -b NAME it writes an empty error map DIR/NAME.png, as FLIP writes its maps.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (const char* argsFile = std::getenv("FAKE_FLIP_ARGS")) {
        if (FILE* f = std::fopen(argsFile, "w")) {
            for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
            char byte;
            std::fprintf(f, "stdin: %s\n", read(0, &byte, 1) == 0 ? "eof" : "data");
            std::fclose(f);
        }
    }
    std::string dir, base;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-d") == 0) dir = argv[i + 1];
        if (std::strcmp(argv[i], "-b") == 0) base = argv[i + 1];
    }
    if (!dir.empty() && !base.empty())
        if (FILE* map = std::fopen((dir + "/" + base + ".png").c_str(), "w")) std::fclose(map);
    if (const char* ms = std::getenv("FAKE_FLIP_SLEEP_MS")) usleep(useconds_t(std::atoi(ms)) * 1000);
    std::printf("Invoking fake FLIP\n");
    if (const char* mean = std::getenv("FAKE_FLIP_MEAN")) std::printf("     Mean: %s\n", mean);
    std::fprintf(stderr, "fake FLIP diagnostics\n");
    const char* code = std::getenv("FAKE_FLIP_EXIT");
    return code ? std::atoi(code) : 0;
}
