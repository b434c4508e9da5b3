/*
 * Checks how a list of command-line words becomes a command, positionals and an option map, and
 * how option text becomes numbers and image sizes. Tables of inputs go through parse, or through
 * parseError when a failure is expected, while the number and size converters are called directly.
 * Failures are compared by their full message text, so rewording an error breaks these tests.
 * Syntax errors of the command line arrive as Error, but number conversions throw the standard
 * library's exception types.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/args.h"
#include "common/error.h"

namespace quorin {
namespace {

// Places a program name at argv[0], so that the first word given lands where the command is read.
// The pointers borrow from words, which in some tests is a temporary that ends with the statement;
// the Args returned must therefore own its text.
Args parse(const std::vector<std::string>& words) {
    std::vector<const char*> argv{"quorincli"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    return parseArgs(static_cast<int>(argv.size()), argv.data());
}

// Catches Error alone, so an exception of another type escapes and fails the test. A parse that
// succeeds returns a marker text, which then shows up as a message mismatch.
std::string parseError(const std::vector<std::string>& words) {
    try {
        parse(words);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

using Options = std::map<std::string, std::string>;
using Words = std::vector<std::string>;

// One command line and its expected split. Option keys stand without their leading dashes, and a
// flag is expected as the value "1".
struct ParseCase {
    Words words;
    std::string command;
    Words positionals;
    Options options;
};

// Flags never consume the next word, so "--exr 5" leaves 5 as a positional, while other options
// take one word. "-o" is stored under "out", and the last of several values wins. Nothing is split
// at "=": "--exr=1" is an unknown name that takes "v" as its value. A bare "--" is an option with
// an empty name, and "-x" stays a positional.
TEST(ParseArgs, CommandPositionalsFlagsAndValues) {
    const ParseCase cases[] = {
        {{}, "", {}, {}},
        {{"render"}, "render", {}, {}},
        {{"--version"}, "--version", {}, {}},  // the command is taken as is
        {{"--spp", "4"}, "--spp", {"4"}, {}},  // ... and never read as an option
        {{"render", "a.qsn", "--spp", "16", "--exr"}, "render", {"a.qsn"}, {{"spp", "16"}, {"exr", "1"}}},
        {{"render", "--exr", "5"}, "render", {"5"}, {{"exr", "1"}}},
        {{"info", "--gpus", "--gpus", "--validation"}, "info", {}, {{"gpus", "1"}, {"validation", "1"}}},
        {{"x", "--log-passes", "--noise-log", "--ngx-verbose"},
         "x",
         {},
         {{"log-passes", "1"}, {"noise-log", "1"}, {"ngx-verbose", "1"}}},
        {{"render", "-o", "a"}, "render", {}, {{"out", "a"}}},
        {{"render", "--out", "a", "-o", "b"}, "render", {}, {{"out", "b"}}},
        {{"render", "--out", "a", "--out", "b"}, "render", {}, {{"out", "b"}}},
        {{"diff", "t.pfm", "--name", "n", "r.pfm"}, "diff", {"t.pfm", "r.pfm"}, {{"name", "n"}}},
        // Values that do not begin with "--" are taken, however odd.
        {{"x", "--name", "-"}, "x", {}, {{"name", "-"}}},
        {{"x", "--name", ""}, "x", {}, {{"name", ""}}},
        {{"x", "--name", "-o"}, "x", {}, {{"name", "-o"}}},
        {{"x", "--clamp", "-3"}, "x", {}, {{"clamp", "-3"}}},
        {{"x", "--", "v"}, "x", {}, {{"", "v"}}},
        {{"x", "-", "-x"}, "x", {"-", "-x"}, {}},
        {{"x", "--exr=1", "v"}, "x", {}, {{"exr=1", "v"}}},
    };
    for (const ParseCase& c : cases) {
        // Adds the words of the current case to a failure message, since the checks below share
        // the same lines for all cases.
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const Args args = parse(c.words);
        EXPECT_EQ(args.command, c.command);
        EXPECT_EQ(args.positionals, c.positionals);
        EXPECT_EQ(args.options, c.options);
    }
}

// A word that begins with "--" is refused as a value, even a bare "--", so a forgotten value
// cannot swallow the next option. The short form "-o" is reported under its long name.
TEST(ParseArgs, OptionWithoutValueFails) {
    const std::pair<Words, std::string> cases[] = {
        {{"render", "a.qsn", "--spp"}, "--spp needs a value"},
        {{"render", "a.qsn", "--spp", "--exr"}, "--spp needs a value"},
        {{"--version", "--spp"}, "--spp needs a value"},
        {{"x", "--name", "--"}, "--name needs a value"},
        {{"x", "--"}, "-- needs a value"},
        {{"x", "-o"}, "--out needs a value"},
    };
    for (const auto& [words, message] : cases) EXPECT_EQ(parseError(words), message) << ::testing::PrintToString(words);
}

TEST(Args, GettersAndPositionalCheck) {
    // Both numbers carry trailing letters: conversion stops at the first character that does not
    // fit, giving 12 and 2.5e1 = 25. Names absent from this line exercise the fallback arguments
    // below.
    const Args args = parse({"render", "--spp", "12abc", "--clamp", " 2.5e1x", "--gpu", "auto"});
    EXPECT_EQ(args.get("gpu", "x"), "auto");
    EXPECT_EQ(args.get("out", "fallback"), "fallback");
    EXPECT_TRUE(args.has("spp"));
    EXPECT_FALSE(args.has("exr"));
    EXPECT_EQ(args.getUnsigned("spp", 1), 12u);
    EXPECT_EQ(args.getUnsigned("seed", 77), 77u);
    EXPECT_FLOAT_EQ(args.getFloat("clamp", 0.f), 25.f);
    EXPECT_FLOAT_EQ(args.getFloat("max-flip", 0.5f), 0.5f);
    EXPECT_NO_THROW(args.requireNoPositionals());

    // "--gpus" is a flag, so "two" is a second positional; the message names just the first one.
    const Args extra = parse({"info", "one", "--gpus", "two"});
    try {
        extra.requireNoPositionals();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "unexpected argument: one");
    }
}

// A minus sign wraps modulo 2^32, so -1 gives 4294967295 and -4294967295 gives 1. Digits are read
// in base 10, which is why "0x10" stops at the x and gives 0.
TEST(Args, UnsignedConversionReadsLikeA32BitStrtoul) {
    const std::pair<const char*, unsigned> good[] = {
        {"0", 0u},
        {"12abc", 12u},
        {"  7", 7u},
        {"+9", 9u},
        {"-1", 4294967295u},
        {"-4294967295", 1u},
        {"4294967295", 4294967295u},
        {"0x10", 0u},
        {"00000000000000000000042", 42u},
    };
    for (const auto& [text, value] : good) EXPECT_EQ(parseUnsignedOption(text), value) << text;

    // None of these has a digit where the number should start. That is a different exception type
    // from a number that is too large, and the two must stay apart.
    for (const char* text : {"abc", "", " ", "-", "+", "x1"}) {
        try {
            parseUnsignedOption(text);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid stoul argument") << text;
        }
    }
    // The range check applies to the magnitude before the sign: 4294967296 is one past the 32-bit
    // maximum, and its negative is refused too instead of wrapping to 0.
    for (const char* text : {"4294967296", "-4294967296", "99999999999999999999999999"}) {
        try {
            parseUnsignedOption(text);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "stoul argument out of range") << text;
        }
    }
}

// Hexadecimal floats work here, unlike in the unsigned conversion: 0x1p4 is 1 x 2^4 = 16. The
// words "inf" and "nan" are accepted, whereas 1e39 lies above the largest float, about 3.4e38, and
// is out of range.
TEST(Args, FloatConversionReadsLikeStof) {
    EXPECT_FLOAT_EQ(parseFloatOption("1.5"), 1.5f);
    EXPECT_FLOAT_EQ(parseFloatOption("  -2e-1zzz"), -0.2f);
    EXPECT_FLOAT_EQ(parseFloatOption("0x1p4"), 16.f);
    EXPECT_TRUE(std::isinf(parseFloatOption("inf")));
    EXPECT_TRUE(std::isnan(parseFloatOption("nan")));
    for (const char* text : {"abc", "", "-", "."}) {
        try {
            parseFloatOption(text);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid stof argument") << text;
        }
    }
    for (const char* text : {"1e39", "-1e39"}) {
        try {
            parseFloatOption(text);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "stof argument out of range") << text;
        }
    }
}

TEST(ParseSize, AcceptsWxHAndRefusesTheRest) {
    // Leading zeros are allowed as long as a side has at most nine digits: "000000064" has exactly
    // nine and gives 64.
    const std::tuple<const char*, uint32_t, uint32_t> good[] = {
        {"1920x1080", 1920, 1080},     {"1920X1080", 1920, 1080}, {"1x1", 1, 1},
        {"32768x32768", 32768, 32768}, {"000000064x2", 64, 2},
    };
    for (const auto& [text, w, h] : good) {
        uint32_t width = 0, height = 0;
        parseSize(text, width, height);
        EXPECT_EQ(width, w) << text;
        EXPECT_EQ(height, h) << text;
    }

    // Three stages are told apart by message: no separator, sides that are not plain digits, and
    // sides outside 1..32768. Ten digits already fail the second stage, while 999999999 has nine,
    // fits in 32 bits and reaches the range check. Signs and spaces are refused, although the
    // unsigned option conversion accepts them.
    const std::pair<const char*, const char*> bad[] = {
        {"1920", "bad size '1920', expected WxH"},
        {"", "bad size '', expected WxH"},
        {"1920x", "bad size '1920x', expected WxH with positive integers"},
        {"x1080", "bad size 'x1080', expected WxH with positive integers"},
        {"1234567890x5", "bad size '1234567890x5', expected WxH with positive integers"},
        {"5x1234567890", "bad size '5x1234567890', expected WxH with positive integers"},
        {"+5x5", "bad size '+5x5', expected WxH with positive integers"},
        {"5x5x5", "bad size '5x5x5', expected WxH with positive integers"},
        {" 5x5", "bad size ' 5x5', expected WxH with positive integers"},
        {"0x5", "--res 0x5: resolution 0x5 is out of range (each side must be 1..32768)"},
        {"32769x5", "--res 32769x5: resolution 32769x5 is out of range (each side must be 1..32768)"},
        {"999999999x1", "--res 999999999x1: resolution 999999999x1 is out of range (each side must be 1..32768)"},
    };
    for (const auto& [text, message] : bad) {
        uint32_t width = 0, height = 0;
        try {
            parseSize(text, width, height);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

}  // namespace
}  // namespace quorin
