#pragma once

#include <string>
#include <vector>

namespace quorin {

// Runs the FLIP image-comparison program: argv[0] is its path (never searched on PATH) and
// the arguments are passed as they are, without a shell. Standard input is /dev/null;
// standard output and error are collected into one byte string (the first 16 MiB are kept).
// A program still running after timeLimitMs is killed. exitCode receives the exit code, or
// 128 + the signal number when a signal ended it. Throws Error when the program cannot be
// started or ran out of time.
std::string runFlipTool(const std::vector<std::string>& argv, unsigned long& exitCode, unsigned timeLimitMs);

// The mean FLIP error from the program's output: the number after the first "Mean:", or -1
// when there is none or it is not a finite non-negative number.
double parseFlipMean(const std::string& output);

}  // namespace quorin
