/*
 * Carries one server start through steps that leave their results in the object: the located path,
 * the device and fault, the configuration, then the error and the time taken. Configuring and
 * starting use the stored values without checking them, so the steps must run in order, and go on
 * only after a successful locate and a valid device. acquireServer runs the whole sequence and
 * turns a failure into one message.
 */
#include "max/server/server_start.h"

#include <chrono>

#include "common/elapsed.h"
#include "common/utf8.h"
#include "max/core/device_spec.h"
#include "max/core/plugin_log.h"
#include "max/core/test_hooks.h"
#include "max/server/shared_server.h"

namespace quorin::max {

bool ServerStart::locate(const std::wstring& serverPathParameter) {
    location_ = locateServer(serverPathParameter);
    return !location_.path.empty();
}

// An invalid device leaves normalDevice_ empty but keeps device_ as chosen, so that the error text
// can quote it.
void ServerStart::chooseDevice(const std::string& renderDevice) {
    device_ = chooseRenderDevice(renderDevice, deviceSource_);
    deviceValid_ = isDeviceSpec(device_);
    normalDevice_ = deviceValid_ ? normalizeDeviceSpec(device_) : std::string();
    fault_ = testFaultFromEnv();
}

// The reference is to the member, so a later configure call changes what it shows.
const ipc::ServerConfig& ServerStart::configure() {
    config_ = sharedServerConfig(location_.path, normalDevice_, fault_);
    return config_;
}

bool ServerStart::start(const std::function<bool()>& cancel) {
    // A steady clock keeps the duration right when the system time is changed.
    const auto clock = std::chrono::steady_clock::now();
    const bool started = sharedServer().start(config_, startError_, cancel);
    startMs_ = msSince(clock);
    return started;
}

// Cancellation is read from the shared connection, not from this object, so ask while still
// holding the lock and before another start. It is tested first, ahead of any error text.
ServerStart::Failure ServerStart::failure() const {
    if (sharedServer().cancelled()) return Failure::Cancelled;
    // With "auto" no UUID was asked for, so this message then falls through to the checks below.
    if (normalDevice_ != "auto" && startError_.find("no GPU with that UUID") != std::string::npos)
        return Failure::DeviceMissing;
    if (isNoGpuMessage(startError_)) return Failure::NoGpu;
    return Failure::Other;
}

std::wstring serverNotFoundText() {
    return L"quorin_server not found (set the renderer parameter server_path or the QUORIN_SERVER environment "
           L"variable)";
}

std::string invalidDeviceText(const ServerStart& start) {
    return "the render device '" + start.device() + "' (" + start.deviceSource() + ") is not 'auto' or a GPU UUID";
}

// The two early returns come before the shared connection is touched, so a bad path or device
// leaves a running server alone. On success error keeps its old content.
bool acquireServer(const std::wstring& serverPathParameter, const std::string& renderDevice, std::wstring& error,
                   const std::function<bool()>& cancel) {
    ServerStart start;
    if (!start.locate(serverPathParameter)) {
        error = serverNotFoundText();
        return false;
    }
    start.chooseDevice(renderDevice);
    if (!start.deviceValid()) {
        error = toWide(invalidDeviceText(start));
        return false;
    }
    start.configure();
    if (start.start(cancel)) return true;
    error = start.failure() == ServerStart::Failure::Cancelled ? L"cancelled while the render server was starting"
                                                               : describeServerStartFailure(start.startError());
    return false;
}

}  // namespace quorin::max
