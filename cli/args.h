#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorin {

// The parsed command line of one quorincli run.
struct Args {
    std::string command;                         // argv[1] as given, even when it begins with "--"
    std::vector<std::string> positionals;        // arguments that are neither options nor values
    std::map<std::string, std::string> options;  // name without "--" -> value; flags map to "1"

    std::string get(const std::string& name, const std::string& fallback) const;
    // As std::stof / 32-bit strtoul would read the value, with the conversion messages
    // "invalid stof argument", "stof argument out of range", "invalid stoul argument" and
    // "stoul argument out of range" on every platform.
    float getFloat(const std::string& name, float fallback) const;
    unsigned getUnsigned(const std::string& name, unsigned fallback) const;
    bool has(const std::string& name) const;
    // For commands that take no positionals.
    void requireNoPositionals() const;
};

// Options that never take a value.
bool isValuelessFlag(const std::string& name);

Args parseArgs(int argc, const char* const* argv);

// Reads "WxH" (or "WXH"); each side 1 to 9 decimal digits, then the resolution range check.
void parseSize(const std::string& text, uint32_t& width, uint32_t& height);

// The conversions behind the getters, exposed for tests.
float parseFloatOption(const std::string& text);
unsigned parseUnsignedOption(const std::string& text);

}  // namespace quorin
