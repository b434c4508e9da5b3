#pragma once

#include <cstdio>
#include <string>

namespace quorin {

// The usage text, with the built-in M0 and M1 output folders filled in.
std::string usageText();
void printUsage(std::FILE* out);

}  // namespace quorin
