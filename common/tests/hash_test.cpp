/*
 * Checks the hash against fixed vectors and against the reference library, then the hexadecimal
 * text of bytes.
 */
#include <gtest/gtest.h>
#include <xxhash.h>

#include <random>
#include <vector>

#include "common/hash.h"

namespace quorin {
namespace {

TEST(Xxh64, PublishedVectors) {
    EXPECT_EQ(xxh64("", 0, 0), 0xef46db3751d8e999ULL);
    EXPECT_EQ(xxh64("abc", 3, 0), 0x44bc2cf5ad770999ULL);
}

// The reference library, used only here, checks every tail and stripe path.
TEST(Xxh64, MatchesTheReferenceLibraryForEveryLength) {
    // The fixed seed repeats the same bytes in each run, so a failure can be reproduced.
    std::mt19937_64 random(12345);
    // The offset is at most 6, so the furthest read ends at byte 306 of 307.
    std::vector<uint8_t> bytes(300 + 7);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    for (uint64_t seed : {0ULL, 1ULL, 0x9E3779B185EBCA87ULL, ~0ULL}) {
        // The lengths cover inputs shorter than one 32-byte stripe and several stripes with
        // differing tails.
        for (size_t length = 0; length <= 300; ++length) {
            // Odd offsets exercise unaligned loads.
            const uint8_t* data = bytes.data() + (length % 7);
            ASSERT_EQ(xxh64(data, length, seed), XXH64(data, length, seed)) << "length " << length << " seed " << seed;
        }
    }
}

TEST(ToHex, LowerCaseHighNibbleFirst) {
    const uint8_t bytes[] = {0x0a, 0xff};
    EXPECT_EQ(toHex(bytes, 2), "0aff");
    EXPECT_EQ(toHex(bytes, 0), "");
}

}  // namespace
}  // namespace quorin
