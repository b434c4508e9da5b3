/*
 * Classifies a failure by exception type and message text and builds the sentence for the client.
 * isDeviceError holds for exactly the failures that gpuFailureText words by its first two rules,
 * so the two must change together.
 */
#include "server/failure_text.h"

#include "common/error.h"

namespace quorin::server {

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

bool isDeviceError(const std::exception& failure) {
    return dynamic_cast<const DeviceError*>(&failure) != nullptr || contains(failure.what(), "DEVICE_LOST");
}

std::string gpuFailureText(const std::string& prefix, const std::exception& failure, const std::string& gpuName) {
    const std::string message = failure.what();
    // Tested before the type, so a DeviceError that mentions DEVICE_LOST gets this fuller text.
    if (contains(message, "DEVICE_LOST"))
        return prefix + ": the GPU device was lost on " + gpuName +
               " (driver reset, TDR or hardware fault); the render server exits and the next render starts a new "
               "one (" +
               message + ")";
    if (dynamic_cast<const DeviceError*>(&failure))
        return prefix + ": the GPU stopped responding on " + gpuName + " (" + message + ")";
    // Only failures that are not device errors get this far.
    if (contains(message, "OUT_OF_DEVICE_MEMORY") || contains(message, "of GPU memory"))
        return prefix + ": out of GPU memory (VRAM) on " + gpuName +
               "; reduce the scene / texture sizes or free GPU memory, the render server stays ready (" + message + ")";
    return prefix + ": " + message;
}

}  // namespace quorin::server
