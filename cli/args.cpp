/*
 * Splits the raw argument vector into a command word, positionals and a name-to-value map, and
 * leaves values as text until a getter asks for a number. A malformed number therefore surfaces at
 * the getter call, as a standard exception, while a missing value is reported during parsing.
 * Option names are not checked against a list of known ones, and a repeated option keeps its last
 * value. The getters share the free conversion functions, so a fallback is returned as it is and
 * only given text is converted.
 */
#include "cli/args.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "common/error.h"
#include "common/format.h"

namespace quorin {

namespace {

constexpr uint32_t kMaxResolution = 32768;

bool startsWithDashDash(const std::string& text) { return text.size() >= 2 && text[0] == '-' && text[1] == '-'; }

// The resolution rule of scene validation, applied to a size typed on the command line.
void checkSizeRange(uint32_t width, uint32_t height, const std::string& what) {
    if (width < 1 || width > kMaxResolution || height < 1 || height > kMaxResolution)
        throwError(format("%s: resolution %ux%u is out of range (each side must be 1..%u)", what.c_str(), width, height,
                          kMaxResolution));
}

// Nine digits cap a side at 999999999, which fits 32 bits, so parseSize can convert without an
// overflow check. Signs and leading spaces, which strtoul would take, are refused here.
bool isDecimalSide(const std::string& side) {
    if (side.empty() || side.size() > 9) return false;
    for (char c : side)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

bool isValuelessFlag(const std::string& name) {
    static const char* const kFlags[] = {"gpus", "validation", "ngx-verbose", "log-passes", "exr", "noise-log"};
    for (const char* flag : kFlags)
        if (name == flag) return true;
    return false;
}

Args parseArgs(int argc, const char* const* argv) {
    Args args;
    if (argc > 1) args.command = argv[1];
    // Starts at 2 because argv[0] is the program and argv[1] has already become the command.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Rewritten before the dash test, so "-o x" and "--out x" fill the same key. Other
        // single-dash arguments become positionals.
        if (arg == "-o") arg = "--out";
        if (!startsWithDashDash(arg)) {
            args.positionals.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        if (isValuelessFlag(name)) {
            args.options[name] = "1";
            continue;
        }
        // A value may be anything that does not look like the next option ("-", "" and "-o" do not).
        if (i + 1 < argc && !startsWithDashDash(argv[i + 1])) {
            // The increment consumes the value, so "--spp 64 a.qsn" gives options["spp"] = "64"
            // and leaves only "a.qsn" as a positional. A negative number such as "-1" passes as a
            // value because it has a single dash.
            args.options[name] = argv[++i];
        } else {
            throwError("--" + name + " needs a value");
        }
    }
    return args;
}

std::string Args::get(const std::string& name, const std::string& fallback) const {
    const auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
}

bool Args::has(const std::string& name) const { return options.count(name) != 0; }

float Args::getFloat(const std::string& name, float fallback) const {
    const auto it = options.find(name);
    return it == options.end() ? fallback : parseFloatOption(it->second);
}

unsigned Args::getUnsigned(const std::string& name, unsigned fallback) const {
    const auto it = options.find(name);
    return it == options.end() ? fallback : parseUnsignedOption(it->second);
}

void Args::requireNoPositionals() const {
    if (!positionals.empty()) throwError("unexpected argument: " + positionals.front());
}

float parseFloatOption(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtof sets errno on failure but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this conversion's.
    errno = 0;
    const float value = std::strtof(begin, &end);
    // Only text without a leading number is refused: "1.5abc" reads as 1.5.
    if (end == begin) throw std::invalid_argument("invalid stof argument");
    if (errno == ERANGE) throw std::out_of_range("stof argument out of range");
    return value;
}

unsigned parseUnsignedOption(const std::string& text) {
    // Read by hand: unsigned long is 64 bits here, but the option is a 32-bit value where
    // "-1" means 4294967295 and anything whose magnitude passes 2^32 - 1 is out of range.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t firstDigit = i;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The magnitude is at most 2^32 before this step, so the product stays far below the
        // 64-bit limit however many digits follow.
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
        if (magnitude > 0xFFFFFFFFull) {
            overflow = true;
            magnitude = 0xFFFFFFFFull + 1;  // keeps the product small while the digits run on
        }
    }
    if (i == firstDigit) throw std::invalid_argument("invalid stoul argument");
    if (overflow) throw std::out_of_range("stoul argument out of range");
    const uint32_t value = static_cast<uint32_t>(magnitude);
    // Unsigned wrap-around gives the two's complement: for "-1" the magnitude 1 becomes 0 - 1 =
    // 4294967295.
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

void parseSize(const std::string& text, uint32_t& width, uint32_t& height) {
    // Splits at the first x, so "1x2x3" leaves "2x3" as the height, which the digit check refuses.
    const size_t cross = text.find_first_of("xX");
    if (cross == std::string::npos) throwError("bad size '" + text + "', expected WxH");
    const std::string w = text.substr(0, cross);
    const std::string h = text.substr(cross + 1);
    if (!isDecimalSide(w) || !isDecimalSide(h))
        throwError("bad size '" + text + "', expected WxH with positive integers");
    // Both outputs are written before the range check, so a caller that catches its error finds
    // them changed.
    width = static_cast<uint32_t>(std::strtoul(w.c_str(), nullptr, 10));
    height = static_cast<uint32_t>(std::strtoul(h.c_str(), nullptr, 10));
    checkSizeRange(width, height, "--res " + text);
}

}  // namespace quorin
