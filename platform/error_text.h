#pragma once

// The system's own words for its error codes.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <string>

namespace quorin::os {

// The system's own text for an errno value ("No such file or directory"); empty when it has none.
std::string errorMessage(int code);

}  // namespace quorin::os
