// Scene scripts from anywhere: a script is run or refused with an Error, never anything worse.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "standin/maxhost/scene_script.h"
#include "standin/maxhost/tests/test_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorin::maxhost::FakeHost host;
    // A renderer class with a parameter of each kind, so that renderer statements, loaded or not,
    // build objects and fill their blocks.
    host.registerClass(&quorin::maxhost::testing::testRendererDesc());
    try {
        quorin::maxhost::runSceneScript(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", host);
    } catch (const quorin::Error&) {}
    return 0;
}
