/*
 * Turns an error number into text that always keeps the number, for example "system error 2 (No
 * such file or directory)" on Linux.
 */
#include "ipc/error_text.h"

#include "platform/error_text.h"

namespace quorin::ipc {

std::string systemErrorText(int code) {
    std::string text = os::errorMessage(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    std::string result = "system error " + std::to_string(code);
    if (!text.empty()) result += " (" + text + ")";
    return result;
}

}  // namespace quorin::ipc
