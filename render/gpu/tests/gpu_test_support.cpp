#include "render/gpu/tests/gpu_test_support.h"

#include <cstdlib>

namespace quorin::testing {
namespace {

std::unique_ptr<StandInDevice>& sharedSlot() {
    static std::unique_ptr<StandInDevice> device;
    return device;
}

// Closes the shared device once every test has run, while the Vulkan loader and layers are
// still in place (a static destructor would run after them).
class SharedDeviceEnvironment : public ::testing::Environment {
public:
    void TearDown() override { sharedSlot().reset(); }
};

[[maybe_unused]] ::testing::Environment* const kSharedDeviceEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedDeviceEnvironment);

}  // namespace

StandInDevice& sharedStandInDevice() {
    std::unique_ptr<StandInDevice>& slot = sharedSlot();
    if (!slot) {
        auto device = std::make_unique<StandInDevice>();
        // The slot is filled only after open returns, so if it throws, the next call starts with a
        // new device.
        device->open();
        slot = std::move(device);
    }
    return *slot;
}

double standInTimeScale() {
    const char* text = std::getenv("QUORIN_SOFTWARE_RTX_TIME_SCALE");
    // An unset or empty variable gives 100; text that does not start with a number gives 0.
    return text && *text ? std::atof(text) : 100.0;
}

std::vector<std::string> engineFindings(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        if (l.rfind("VALIDATION ", 0) != 0) continue;
        if (l.find("env var 'VK_INSTANCE_LAYERS' defined") != std::string::npos) continue;
        if (l.find("VUID-vkCmdTraceRaysKHR-None-02697") != std::string::npos &&
            l.find("currently bound descriptor set's pipeline layout (VkPipelineLayout 0x0[])") != std::string::npos)
            continue;
        if (l.find("VUID-vkCmdTraceRaysKHR-maintenance4-06425") != std::string::npos) continue;
        out.push_back(l);
    }
    return out;
}

}  // namespace quorin::testing
