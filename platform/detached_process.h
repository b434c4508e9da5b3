#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quorin {

// Starts a program that lives on its own, such as a file manager the user closes whenever:
// argv[0] is looked up on PATH when it holds no "/", no shell sees the arguments, standard
// input, output and error are /dev/null and no other descriptor is inherited. A thread of ours
// reaps it when it ends, however late. Its process id, or nothing when it cannot start.
std::optional<pid_t> startDetached(const std::vector<std::string>& argv);

}  // namespace quorin
