// Error texts on POSIX.

#include <string.h>

#include "platform/error_text.h"

namespace quorin::os {

std::string errorMessage(int code) {
    char buffer[256] = {};
    return std::string(strerror_r(code, buffer, sizeof buffer));  // GNU form: returns the text
}

}  // namespace quorin::os
