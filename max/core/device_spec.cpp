/*
 * Turns a device text into its normal form and checks that form, so a spec accepted in mixed case
 * still needs normalizing before it is compared.
 */
#include "max/core/device_spec.h"

#include <cctype>

namespace quorin::max {

std::string normalizeDeviceSpec(const std::string& spec) {
    std::string lower = spec;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "auto") return lower;
    if (lower.rfind("gpu-", 0) == 0) return "GPU-" + lower.substr(4);
    return spec;
}

bool isDeviceSpec(const std::string& spec) {
    const std::string n = normalizeDeviceSpec(spec);
    if (n == "auto") return true;
    if (n.size() != 40 || n.rfind("GPU-", 0) != 0) return false;
    for (size_t i = 4; i < n.size(); ++i) {
        // Offsets include the four-character prefix: the first dash is at 4 + 8 = 12, the next
        // ones follow four digits each, at 17, 22 and 27.
        const bool dash = i == 12 || i == 17 || i == 22 || i == 27;
        if (dash ? n[i] != '-' : !std::isxdigit(static_cast<unsigned char>(n[i]))) return false;
    }
    return true;
}

}  // namespace quorin::max
