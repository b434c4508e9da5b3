#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace MaxSDK::RenderingAPI {
class IRenderSessionContext;
}

namespace quorin::max {

// printf-style formatting in the "C" locale, whatever locale the host has set; a result of
// 2048 bytes or more is cut back to at most 2047 bytes, never inside a UTF-8 character.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats like formatString into a result of at most maxBytes bytes.
std::string formatLimited(size_t maxBytes, const char* format, va_list args);

// Writes the text and a newline in one write; nothing when no file is open, or when the line
// would cross the file-size limit.
void writeLogLine(std::FILE* file, const std::string& text);

// Shows "Quorin: " + text in the host's render message window at level 1 (information),
// 2 (warning) or 3 (error).
void postMessage(MaxSDK::RenderingAPI::IRenderSessionContext& context, int level, const std::wstring& text);
// The same through the message window's once-only entry: a text it has shown is not shown again.
void postMessageOnce(MaxSDK::RenderingAPI::IRenderSessionContext& context, int level, const std::wstring& text);

// Appends "%10llu tid %5lu <text>" (milliseconds of the monotonic clock, the thread id, the
// text) to the process's trace log (dlr_trace_<pid>.log in the
// output folder), opened on the first call and flushed with every line. When the file cannot
// be opened then (the folder is missing, or its path would have 260 characters or more) the
// process writes no trace at all; the folder is never created for it.
void recordTrace(const std::string& text);

// A line of the render server or of quorincli as the user sees it: without its leading
// "[quorin] ", converted to wide text.
std::wstring stripLogPrefix(const std::string& line);

}  // namespace quorin::max
