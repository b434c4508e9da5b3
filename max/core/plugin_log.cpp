#include "max/core/plugin_log.h"

#include <locale.h>

#include <cstdarg>
#include <mutex>
#include <vector>

#include "common/output_file.h"
#include "common/utf8.h"
#include "max/core/output_folder.h"
#include "platform/clock.h"
#include "platform/file_writing.h"
#include "platform/this_process.h"
#include "sdk/maxsdk/rendering_api.h"

namespace quorin::max {

namespace {

constexpr size_t kFormatBuffer = 2048;
constexpr size_t kTracePathLimit = 259;

locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// The trace file's descriptor, opened once; -1 when the process writes no trace.
int traceFile() {
    static const int fd = [] {
        const std::string folder = toUtf8(outputFolder());
        if (folder.empty()) return -1;
        const std::string path = folder + "/dlr_trace_" + std::to_string(os::processId()) + ".log";
        if (path.size() > kTracePathLimit) return -1;
        // Never through a link another user may have planted at the predictable name.
        os::WriteMode mode;
        mode.existing = os::WriteMode::Existing::Append;
        mode.followLinks = false;
        int opened = -1;
        os::openForWriting(path, mode, opened);
        return opened;
    }();
    return fd;
}

}  // namespace

std::string formatLimited(size_t maxBytes, const char* format, va_list args) {
    // Room for the rest of a character that the limit splits, so the cut can see it is split.
    constexpr size_t kSlack = 4;
    std::vector<char> buffer(maxBytes + kSlack);
    // Formatting in the "C" locale keeps numbers in the form the readers of these texts expect.
    const locale_t previous = ::uselocale(cLocale());
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    ::uselocale(previous);
    if (needed < 0) return {};
    const std::string_view text(buffer.data(), std::min(size_t(needed), buffer.size() - 1));
    return std::string(utf8Prefix(text, maxBytes));
}

std::string formatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatLimited(kFormatBuffer - 1, format, args);
    va_end(args);
    return text;
}

void writeLogLine(std::FILE* file, const std::string& text) {
    if (!file) return;
    // Straight to the descriptor in one write, never through the stream's retries: a line
    // that would cross the file-size limit is dropped rather than raise the limit's signal,
    // which would end the host.
    std::fflush(file);
    const std::string line = text + '\n';
    writeWithinLimit(fileno(file), line.data(), line.size());
}

void postMessage(MaxSDK::RenderingAPI::IRenderSessionContext& context, int level, const std::wstring& text) {
    using Logger = MaxSDK::RenderingAPI::IRenderingLogger;
    const std::wstring message = L"Quorin: " + text;
    context.GetLogger().LogMessage(static_cast<Logger::MessageType>(level), message.c_str());
}

void postMessageOnce(MaxSDK::RenderingAPI::IRenderSessionContext& context, int level, const std::wstring& text) {
    using Logger = MaxSDK::RenderingAPI::IRenderingLogger;
    const std::wstring message = L"Quorin: " + text;
    context.GetLogger().LogMessageOnce(static_cast<Logger::MessageType>(level), message.c_str());
}

void recordTrace(const std::string& text) {
    const int fd = traceFile();
    if (fd < 0) return;
    char head[64];
    const int length = std::snprintf(head, sizeof head, "%10llu tid %5lu ", (unsigned long long)os::tickMs(),
                                     (unsigned long)os::threadId());
    std::string line(head, size_t(std::max(length, 0)));
    line += text;
    line += '\n';
    // One write for the whole line: appends from several threads never interleave. A line
    // that would cross the file-size limit is dropped.
    writeWithinLimit(fd, line.data(), line.size());
}

std::wstring stripLogPrefix(const std::string& line) {
    constexpr std::string_view prefix = "[quorin] ";
    const bool prefixed = std::string_view(line).substr(0, prefix.size()) == prefix;
    return toWide(prefixed ? line.substr(prefix.size()) : line);
}

}  // namespace quorin::max
