// Settings-file contents from anywhere: the lookup and the update never fail on them, and an
// update is found again by the lookup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/private_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view contents(reinterpret_cast<const char*>(data), size);
    quorin::findProfileValue(contents, "RenderDevices", "default");
    quorin::findProfileValue(contents, "TrustedPrograms", "server_path");
    const auto updated = quorin::updateProfileValue(contents, "RenderDevices", "default", "GPU-x");
    if (!updated || quorin::findProfileValue(*updated, "RenderDevices", "default") != "GPU-x") std::abort();
    return 0;
}
