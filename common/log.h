#pragma once

#include <cstdint>

namespace quorin {

// The per-process log hook: receives each line without the "[quorin] " prefix and newline.
using LogSink = void (*)(const char* text, void* user);

// Writes "[quorin] " + text + newline to standard output as one write, flushes, counts the
// line, then hands the text to the installed sink.
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Installs, replaces or (with a null function) removes the sink; the function and its user
// pointer are published together, so a logging thread never sees one without the other.
void setLogSink(LogSink sink, void* user);

// The activity counter: every log line and every countPass adds one.
void countPass();
uint64_t passCount();

}  // namespace quorin
