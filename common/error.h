#pragma once

#include <stdexcept>
#include <string>

namespace quorin {

// Every failure meant for a user travels as an Error; the message is complete on its own.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The GPU device is lost or unusable: callers treat it as loss of the GPU, not a bad request.
class DeviceError : public Error {
public:
    using Error::Error;
};

[[noreturn]] void throwError(const std::string& message);
[[noreturn]] void throwDeviceError(const std::string& message);

}  // namespace quorin
