#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/scene/scene.h"

namespace quorin::testing {

// A scene with every record kind and every optional array, non-default values in every field.
Scene richScene();

// The file that holds richScene() as the format fixes its bytes (tests/golden/rich_scene.qsn).
// It pins the reader and the writer alike: a difference is a format change, not a file to
// regenerate.
std::string goldenRichScenePath();

// A small valid scene: one triangle mesh, one instance.
Scene triangleScene();

// Builds streams chunk by chunk for malformed-input tests.
struct StreamBuilder {
    StreamBuilder(uint16_t major = 0, uint16_t minor = 7, uint32_t headerBytes = 64);
    StreamBuilder& chunk(const char tag[4], const std::vector<uint8_t>& payload, uint32_t count = 1, uint16_t kind = 0,
                         uint64_t value = 0);
    StreamBuilder& strings(const std::vector<std::string>& table, uint32_t first = 0);
    StreamBuilder& commit();
    std::vector<uint8_t> bytes;
};

// Little-endian payload assembly.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u16(uint16_t x);
    Bytes& u32(uint32_t x);
    Bytes& u64(uint64_t x);
    Bytes& f32(float x);
    Bytes& zeros(size_t n);
    Bytes& padTo(size_t n);
    operator const std::vector<uint8_t>&() const { return v; }
};

}  // namespace quorin::testing
