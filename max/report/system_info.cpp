/*
 * Collects small pieces of text about the machine and the host process: the system's name, a
 * program's captured output, the host's path, time stamps and formatted numbers. The functions
 * keep no state between calls and can be called in any order. Most report trouble through the text
 * itself, as an empty string or a message in parentheses, so callers need no error path. The
 * printf-style helpers all go through formatUpTo, which bounds the length.
 */
#include "max/report/system_info.h"

#include <cstdarg>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "platform/child_process.h"
#include "platform/system_info.h"
#include "platform/this_process.h"

namespace quorin::max {

namespace {

constexpr size_t kMaxCapturedBytes = 8u << 20;
constexpr size_t kPathLimit = 1040;

// A file that cannot be opened gives an empty string, which operatingSystemVersion takes as a
// reason to try the next place.
std::string readTextFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format, and the values start at 3.
std::string formatUpTo(size_t maxBytes, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string formatUpTo(size_t maxBytes, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatLimited(maxBytes, format, args);
    va_end(args);
    return text;
}

}  // namespace

std::string osReleasePrettyName(std::string_view text) {
    constexpr std::string_view key = "PRETTY_NAME=";
    while (!text.empty()) {
        const size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        // The last line may lack a line feed; then the whole rest is consumed, which ends the
        // loop.
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        // A shell-style value: quoted with " or ', a backslash escaping the next character.
        if (line.empty() || (line.front() != '"' && line.front() != '\'')) return std::string(line);
        const char quote = line.front();
        std::string value;
        for (size_t i = 1; i < line.size() && line[i] != quote; ++i) {
            // Only double quotes have escapes: "My \"OS\"" gives My "OS", while between single
            // quotes a backslash is kept. The bounds test keeps a backslash at the very end of the
            // line as a plain character.
            if (line[i] == '\\' && quote == '"' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        return value;
    }
    return {};
}

std::string operatingSystemVersion() {
    std::string text = os::kernelDescription();
    if (text.empty()) text = "Linux";
    std::string pretty = osReleasePrettyName(readTextFile("/etc/os-release"));
    if (pretty.empty()) pretty = osReleasePrettyName(readTextFile("/usr/lib/os-release"));
    if (!pretty.empty()) text += " (" + pretty + ")";
    return text;
}

std::string runAndCapture(const std::wstring& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds timeLimit) {
    using namespace std::chrono_literals;
    const std::string path = toUtf8(program);
    // By convention the first argument is the program's own path; the caller's arguments follow as
    // separate strings, so spaces in them need no quoting.
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess::StartError error;
    std::optional<ChildProcess> child = ChildProcess::start(argv, {}, error);
    if (!child)
        return std::string_view(error.step) == "pipe" ? "(cannot create a pipe)" : "(cannot start " + path + ")";

    // Read while it runs, so it never blocks on a full pipe.
    const auto start = std::chrono::steady_clock::now();
    std::string output;
    for (;;) {
        child->readAvailable(output, kMaxCapturedBytes);
        if (child->poll()) {
            // The child may have written more between the read above and its exit, so the pipe is
            // read once more or the last lines would be lost.
            child->readAvailable(output, kMaxCapturedBytes);
            return output;
        }
        // Tested after poll, so a program found finished is never reported as timed out. Each
        // round can wait 50 ms, so the limit may be overrun by about that much.
        if (std::chrono::steady_clock::now() - start > timeLimit) {
            child->kill(5000ms);
            return output + "\n(timed out)";
        }
        child->waitForOutput(50ms);
    }
}

std::wstring hostExePath() {
    const std::wstring wide = toWide(os::executablePath());
    return wide.size() < kPathLimit ? wide : std::wstring();
}

std::string timeStamps(bool compact) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    // tm_year counts from 1900 and tm_mon from 0: 126 and 11 print as 2026 and 12.
    return formatUpTo(64, compact ? "%04u%02u%02u_%02u%02u%02u" : "%04u-%02u-%02u %02u:%02u:%02u",
                      unsigned(t.tm_year + 1900), unsigned(t.tm_mon + 1), unsigned(t.tm_mday), unsigned(t.tm_hour),
                      unsigned(t.tm_min), unsigned(t.tm_sec));
}

std::string twoDigitIndex(size_t n) { return formatUpTo(32, "%02zu", n); }

// The format must hold exactly one conversion, and it must take a double; the compiler cannot
// check a format passed in at run time.
std::string formatNumberC(const char* format, double value) { return formatUpTo(64, format, value); }

}  // namespace quorin::max
