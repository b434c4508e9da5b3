#pragma once

#include <cstddef>
#include <cstdint>

namespace quorin {

// One SPIR-V module embedded in the program at build time.
struct ShaderCode {
    const uint32_t* words;
    size_t byteSize;
    const char* entryPoint;
};

}  // namespace quorin
