// Scene scripts from anywhere: a script is run or refused with an Error, never anything worse.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "platform/maxhost/scene_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorin::maxhost::FakeHost host;
    try {
        quorin::maxhost::runSceneScript(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", host);
    } catch (const quorin::Error&) {
    }
    return 0;
}
