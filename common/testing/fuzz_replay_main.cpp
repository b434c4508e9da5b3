// Replays a fuzzer's seed corpus through its entry point, so the normal build checks that
// every seed still runs cleanly (and the sanitizer build checks it for memory faults), that every
// valid seed is still accepted, and that every "reject_" seed is still refused.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/testing/fuzz_outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 1;
    }
    int replayed = 0, wrong = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        quorin::testing::gFuzzInputRejected = false;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++replayed;
        const bool meantToFail = entry.path().filename().string().rfind("reject_", 0) == 0;
        if (quorin::testing::gFuzzInputRejected != meantToFail) {
            std::fprintf(stderr, "%s: %s\n", entry.path().c_str(),
                         meantToFail ? "accepted, but the seed is named to be refused" : "a valid seed was refused");
            ++wrong;
        }
    }
    std::printf("replayed %d inputs from %s, %d with the wrong outcome\n", replayed, argv[1], wrong);
    return replayed > 0 && wrong == 0 ? 0 : 1;
}
