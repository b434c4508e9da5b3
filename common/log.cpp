/*
 * Writes prefixed lines to standard output, passes their text to an optional sink, and counts
 * lines and passes in one counter. The sink can change while other threads log, because its
 * function and user pointer sit together in one immutable, shared binding.
 */
#include "common/log.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "common/format.h"

namespace quorin {

namespace {

struct SinkBinding {
    LogSink function;
    void* user;
};

std::atomic<std::shared_ptr<const SinkBinding>> g_sink;
std::atomic<uint64_t> g_activity{0};

constexpr char kPrefix[] = "[quorin] ";

}  // namespace

void log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = formatv(fmt, args);
    va_end(args);

    // One write per line, so lines from several threads never interleave.
    std::string line;
    line.reserve(sizeof kPrefix + text.size());
    line.append(kPrefix).append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);

    g_activity.fetch_add(1, std::memory_order_relaxed);

    // The local pointer keeps the binding alive during the call. A replaced sink may still be
    // running when setLogSink returns, so its user data must outlast that.
    if (const auto sink = g_sink.load(std::memory_order_acquire)) sink->function(text.c_str(), sink->user);
}

void setLogSink(LogSink sink, void* user) {
    g_sink.store(sink ? std::make_shared<const SinkBinding>(SinkBinding{sink, user}) : nullptr,
                 std::memory_order_release);
}

void countPass() { g_activity.fetch_add(1, std::memory_order_relaxed); }

uint64_t passCount() { return g_activity.load(std::memory_order_relaxed); }

}  // namespace quorin
