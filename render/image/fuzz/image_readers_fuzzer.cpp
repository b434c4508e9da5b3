// Feeds every input to each image decoder as a file's content. Each decoder checks its own
// signature first, so an input seeded from one format mostly exercises that format's reader.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/error.h"
#include "common/testing/fuzz_outcome.h"
#include "render/image/image_decoder.h"
#include "render/image/image_readers.h"

namespace {

// Small enough that a hostile header cannot ask for more than the fuzzer's memory limit.
constexpr uint32_t kMaxSide = 1024;

// True when the decoder took the input; a refusal is an expected outcome, only crashes and
// other exceptions count as faults.
template <typename Decode>
bool attempt(Decode&& decode) {
    try {
        decode();
        return true;
    } catch (const quorin::Error&) {
        return false;
    }
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// tinyexr (1.0.1) leaks the pixel buffers it allocated when compressed block data fails to
// decode; exr_reader.cpp refuses cut-off files before tinyexr sees them, but corrupt compressed
// data can only be found by tinyexr itself. The leak is tinyexr's, so it is not reported here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtinyexr.so\nleak:tinyexr::\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorin;
    bool accepted = false;
    if (size > 0) {
        std::unique_ptr<FILE, FileCloser> stream(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
        if (stream) accepted |= attempt([&] { decodePfm("fuzz.pfm", stream.get(), kMaxSide); });
    }
    accepted |= attempt([&] { decodePnm("fuzz.pnm", data, size, kMaxSide); });
    accepted |= attempt([&] { decodeHdr("fuzz.hdr", data, size, kMaxSide); });
    accepted |= attempt([&] { decodeExr("fuzz.exr", data, size, kMaxSide); });
    accepted |= attempt([&] { decodePlatformImage("fuzz", data, size, kMaxSide); });
    accepted |= attempt([&] { decodePlatformImage("fuzz.tga", data, size, kMaxSide); });
    if (!accepted) quorin::testing::noteFuzzInputRejected();
    return 0;
}
