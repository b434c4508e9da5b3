#include "render/gpu/tests/gpu_test_support.h"

#include <cstdlib>

namespace quorin::testing {

double standInTimeScale() {
    const char* text = std::getenv("QUORIN_SOFTWARE_RTX_TIME_SCALE");
    return text && *text ? std::atof(text) : 100.0;
}

}  // namespace quorin::testing
