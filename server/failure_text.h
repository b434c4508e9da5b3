#pragma once

// How a failed request reads for the client, and whether it means the GPU is gone.

#include <exception>
#include <string>

namespace quorin::server {

// A DeviceError, or any failure whose message contains "DEVICE_LOST": the GPU is lost.
bool isDeviceError(const std::exception& failure);

// prefix + the reason, worded by the first rule that matches: a lost device, a GPU that stopped
// responding (a DeviceError), out of GPU memory, else the message as it is.
std::string gpuFailureText(const std::string& prefix, const std::exception& failure, const std::string& gpuName);

}  // namespace quorin::server
