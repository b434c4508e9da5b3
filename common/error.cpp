/*
 * Throws the two error types, passing the message on unchanged.
 */
#include "common/error.h"

namespace quorin {

void throwError(const std::string& message) { throw Error(message); }

void throwDeviceError(const std::string& message) { throw DeviceError(message); }

}  // namespace quorin
