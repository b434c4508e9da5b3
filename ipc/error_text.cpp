#include "ipc/system.h"

#include "platform/posix/ipc_os.h"

namespace quorin::ipc {

std::string systemErrorText(int code) {
    std::string text = os::errorMessage(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    std::string result = "system error " + std::to_string(code);
    if (!text.empty()) result += " (" + text + ")";
    return result;
}

std::wstring toWide(const std::string& utf8) { return os::utf8ToWide(utf8); }

std::string toUtf8(const std::wstring& wide) { return os::wideToUtf8(wide); }

void closeHandleIfValid(int handle) { os::closeFd(handle); }

}  // namespace quorin::ipc
