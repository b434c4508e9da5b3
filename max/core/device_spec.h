#pragma once

#include <string>

namespace quorin::max {

// A render device spec: "auto" (the server chooses), or "GPU-" and a GPU UUID in 8-4-4-4-12
// hexadecimal groups (40 characters). Its normal form has the prefix in upper case and the
// digits in lower case.

// "auto" for any case of it; "GPU-" + the lower-cased rest for a text that begins with
// "gpu-" in any case; any other text unchanged.
std::string normalizeDeviceSpec(const std::string& spec);
// Whether the normal form of the text is a device spec.
bool isDeviceSpec(const std::string& spec);

}  // namespace quorin::max
