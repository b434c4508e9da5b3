#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quorincli 0.6.2\n");
        return 0;
    }
    std::fprintf(stderr, "usage: quorincli --version\n");
    return 1;
}
