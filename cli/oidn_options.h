#pragma once

#include <cstdint>
#include <string>

namespace quorin {

struct Args;

// What the oidn command reads from its command line, checked before any GPU work.
struct OidnOptions {
    uint32_t width = 512;
    uint32_t height = 512;
    uint32_t spp = 4;        // noisy render: one dispatch
    uint32_t refSpp = 4096;  // reference, in budgeted submissions
    std::string sync = "fence";
};

// Byte size of one region of the shared buffer: width x height x 16 rounded up to 64 KiB.
uint64_t oidnRegionBytes(uint32_t width, uint32_t height);

OidnOptions readOidnOptions(const Args& args);

}  // namespace quorin
