/*
 * Gathers log lines in a vector by registering a static callback with the object's own address as
 * its user pointer, so a test can inspect what was logged.
 */
#pragma once

#include <string>
#include <vector>

#include "common/log.h"

namespace quorin::testing {

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() { setLogSink(&LogCapture::append, this); }
    // Clears the sink instead of restoring an earlier one, so captures must not overlap.
    ~LogCapture() { setLogSink(nullptr, nullptr); }
    // The sink holds this object's address, and a copy's destructor would end the original's
    // capture.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }

    std::vector<std::string> warnings() const {
        std::vector<std::string> found;
        for (const auto& line : lines_)
            if (line.rfind("warning", 0) == 0) found.push_back(line);
        return found;
    }

private:
    static void append(const char* text, void* user) { static_cast<LogCapture*>(user)->lines_.emplace_back(text); }

    std::vector<std::string> lines_;
};

}  // namespace quorin::testing
