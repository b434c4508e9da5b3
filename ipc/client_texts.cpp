/*
 * Builds small texts for the client and recognises test-fault names. The functions keep no state,
 * and the name checks share one exact, case-sensitive search over two fixed lists.
 */
#include "ipc/client_texts.h"

#include <cstdio>

namespace quorin::ipc {

namespace {

constexpr std::string_view kServerFaults[] = {"device_lost",     "oom",       "garbage_reply", "truncated_reply",
                                              "pipe_close_load", "old_minor", "refuse_load"};
constexpr std::string_view kClientFaults[] = {"client_garbage", "client_truncated", "client_close_load"};

// N is deduced from the array, so a list can grow without a count to update.
template <size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
    for (std::string_view candidate : names)
        if (name == candidate) return true;
    return false;
}

}  // namespace

std::wstring quoteCommandLineArg(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    // Backslashes are held back as a count until the next character shows how to write them: one
    // before a quote becomes three and the quote, one before a letter stays one.
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Left single, a final backslash would escape the closing quote.
    quoted.append(2 * backslashes, L'\\');  // the closing quote follows them
    quoted.push_back(L'"');
    return quoted;
}

std::string formatGpuUuid(const uint8_t (&u)[16]) {
    // The text takes 40 characters and a terminating null.
    char text[48];
    std::snprintf(text, sizeof text, "GPU-%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0],
                  u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    return text;
}

bool isServerTestFault(std::string_view name) { return isOneOf(name, kServerFaults); }

bool isTestFault(std::string_view name) { return isServerTestFault(name) || isOneOf(name, kClientFaults); }

}  // namespace quorin::ipc
