// A stand-in render server for the GPU-list tests. Run as "<path> --list-gpus", it prints the
// file QUORIN_FAKE_GPU_ANSWER names, relative to its working folder (so a wrong working
// folder shows), then hangs when QUORIN_FAKE_GPU_HANG is "1", and exits with
// QUORIN_FAKE_GPU_EXIT (default 0). Wrong arguments exit 64, a missing answer file 66.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--list-gpus") != 0) return 64;
    const char* answerFile = std::getenv("QUORIN_FAKE_GPU_ANSWER");
    std::ifstream in(answerFile ? answerFile : "", std::ios::binary);
    if (!in) return 66;
    std::stringstream answer;
    answer << in.rdbuf();
    std::cout << answer.str() << std::flush;
    const char* hang = std::getenv("QUORIN_FAKE_GPU_HANG");
    if (hang && std::strcmp(hang, "1") == 0)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    const char* exitCode = std::getenv("QUORIN_FAKE_GPU_EXIT");
    return exitCode ? std::atoi(exitCode) : 0;
}
