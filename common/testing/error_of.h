#pragma once

#include <string>

#include "common/error.h"

namespace quorin::testing {

// The message of the Error that call() throws, or "(no error)" when it returns.
template <typename Call>
std::string errorOf(Call&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace quorin::testing
