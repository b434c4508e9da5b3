#pragma once

// The one way the shared render server is started, or kept when it already runs as wanted: find
// the executable, choose the render device and the test fault, configure the shared connection
// and start it. Each step is a call of its own, so that a caller can log, warn or wait between
// them and word the failures for its own reader; the caller holds serverLock from configure on.

#include <functional>
#include <string>

#include "ipc/server_connection.h"
#include "max/server/server_locator.h"

namespace quorin::max {

class ServerStart {
public:
    // Why start() failed.
    enum class Failure {
        Cancelled,      // the caller's cancel ended the start
        DeviceMissing,  // the chosen GPU UUID is not on this machine
        NoGpu,          // the server found no GPU it can render on
        Other,
    };

    // Finds quorin_server for the renderer's server_path (empty: the usual places); false when
    // none is there, with the paths tried in location().
    bool locate(const std::wstring& serverPathParameter);
    // Takes QUORIN_GPU or the renderer's render_device, and the test fault of the environment;
    // deviceValid says whether the device is 'auto' or a GPU UUID.
    void chooseDevice(const std::string& renderDevice);
    // The shared connection's configuration for the located server on the chosen device.
    const ipc::ServerConfig& configure();
    // Starts the shared server with that configuration, or keeps the one that runs with it;
    // `cancel` ends a start in progress. False with failure() and startError() saying why.
    bool start(const std::function<bool()>& cancel);
    Failure failure() const;

    const ServerLocation& location() const { return location_; }
    const std::string& device() const { return device_; }              // as chosen
    const std::string& deviceSource() const { return deviceSource_; }  // which setting it came from
    bool deviceValid() const { return deviceValid_; }
    const std::string& normalDevice() const { return normalDevice_; }  // empty unless valid
    const std::string& fault() const { return fault_; }
    const ipc::ServerConfig& config() const { return config_; }
    const std::string& startError() const { return startError_; }
    double startMs() const { return startMs_; }  // the time start() took, found or not

private:
    ServerLocation location_;
    std::string device_, deviceSource_, normalDevice_, fault_;
    bool deviceValid_ = false;
    ipc::ServerConfig config_;
    std::string startError_;
    double startMs_ = 0;
};

// The user's reading of a server that was not found: where to name one.
std::wstring serverNotFoundText();
// The user's reading of a render device that is neither 'auto' nor a GPU UUID.
std::string invalidDeviceText(const ServerStart& start);

// Makes sure the shared server runs with the executable found for `serverPathParameter`, the
// device chosen from `renderDevice` and the test fault of the environment; the caller holds
// serverLock. False with a complete message in `error`.
bool acquireServer(const std::wstring& serverPathParameter, const std::string& renderDevice, std::wstring& error,
                   const std::function<bool()>& cancel);

}  // namespace quorin::max
