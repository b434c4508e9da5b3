/*
 * Writes nested chunks to memory and reads them back, then feeds the reader hand-built bytes whose
 * lengths do not add up. A chunk is a 2-byte id and a 4-byte length followed by its content, and
 * the length leaves out the header.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/maxsdk/chunk_io.h"

namespace quorin::maxhost::testing {
namespace {

TEST(ChunkIo, NestedChunksReadBackAsWritten) {
    MemoryChunkWriter out;
    out.BeginChunk(0x0101);
    out.WriteValue(uint32_t(7));
    out.EndChunk();
    out.BeginChunk(0x0200);
    out.BeginChunk(0x0201);
    out.WriteWString(L"caf\u00e9 \u4e16");
    out.EndChunk();
    out.BeginChunk(0x0202);
    out.WriteValue(2.5f);
    out.WriteValue(int16_t(-3));
    out.EndChunk();
    out.EndChunk();
    // Starts at 9 so that the 0 expected below shows that a failed Write sets it.
    ULONG written = 9;
    EXPECT_EQ(out.Write("x", 1, &written), IO_ERROR);  // outside every chunk
    EXPECT_EQ(written, 0u);

    MemoryChunkReader in(out.bytes().data(), out.bytes().size());
    ASSERT_EQ(in.OpenChunk(), IO_OK);
    EXPECT_EQ(in.CurChunkID(), 0x0101);
    EXPECT_EQ(in.RemainingInChunk(), 4u);
    uint32_t seven = 0;
    EXPECT_EQ(in.ReadValue(seven), IO_OK);
    EXPECT_EQ(seven, 7u);
    // More bytes follow in the buffer, but they belong to the next chunk; the limit is the open
    // chunk's end.
    EXPECT_EQ(in.ReadValue(seven), IO_ERROR);  // past the chunk's end
    EXPECT_EQ(in.CloseChunk(), IO_OK);

    ASSERT_EQ(in.OpenChunk(), IO_OK);
    EXPECT_EQ(in.CurChunkID(), 0x0200);
    ASSERT_EQ(in.OpenChunk(), IO_OK);
    MSTR text;
    EXPECT_EQ(in.ReadWString(text), IO_OK);
    EXPECT_EQ(text, L"caf\u00e9 \u4e16");
    in.CloseChunk();
    ASSERT_EQ(in.OpenChunk(), IO_OK);
    EXPECT_EQ(in.CurChunkID(), 0x0202);
    in.CloseChunk();  // skips what was not read
    // IO_END here means the end of the parent 0x0200; the one after the next CloseChunk means the
    // end of the buffer.
    EXPECT_EQ(in.OpenChunk(), IO_END);
    in.CloseChunk();
    EXPECT_EQ(in.OpenChunk(), IO_END);
    EXPECT_EQ(in.Offset(), out.bytes().size());
}

TEST(ChunkIo, BytesThatDoNotHoldWholeChunksAreRefused) {
    // id 1 with 4 bytes of content, inside id 2 whose length is given below.
    const auto tree = [](uint32_t outerLength, uint32_t innerLength) {
        // 16 bytes: two 6-byte headers and 4 bytes of content, left at zero.
        std::vector<uint8_t> bytes(16);
        const uint16_t outer = 2, inner = 1;
        std::memcpy(&bytes[0], &outer, 2);
        std::memcpy(&bytes[2], &outerLength, 4);
        std::memcpy(&bytes[6], &inner, 2);
        std::memcpy(&bytes[8], &innerLength, 4);
        return bytes;
    };
    // inner is compared just when the outer chunk opens, so its value does not matter in the other
    // rows.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        IOResult outer, inner;
    };
    // The outer length that fits is 10, the inner header's 6 plus 4. An inner 5 would end at byte
    // 17 of 16, and so would an outer 11. 0xffffffff plus the 6 header bytes wraps to 5 in 32
    // bits, which a plain end comparison would take as in range.
    const Case cases[] = {
        {"whole", tree(10, 4), IO_OK, IO_OK},
        {"the inner chunk runs past the outer", tree(10, 5), IO_OK, IO_ERROR},
        {"the outer chunk runs past the bytes", tree(11, 4), IO_ERROR, IO_ERROR},
        {"the outer chunk's length wraps", tree(0xffffffffu, 4), IO_ERROR, IO_ERROR},
        {"the outer chunk ends inside the inner header", tree(3, 4), IO_OK, IO_ERROR},
        {"half a header", std::vector<uint8_t>(5, 0), IO_ERROR, IO_ERROR},
    };
    for (const Case& c : cases) {
        MemoryChunkReader in(c.bytes.data(), c.bytes.size());
        const IOResult outer = in.OpenChunk();
        EXPECT_EQ(outer, c.outer) << c.what;
        if (outer == IO_OK) {
            EXPECT_EQ(in.OpenChunk(), c.inner) << c.what;
        }
    }
    // No bytes at all is a normal end, unlike the half header above. With no chunk open, closing
    // and reading are errors.
    MemoryChunkReader empty(nullptr, 0);
    EXPECT_EQ(empty.OpenChunk(), IO_END);
    EXPECT_EQ(empty.CloseChunk(), IO_ERROR);
    uint8_t byte = 0;
    EXPECT_EQ(empty.ReadValue(byte), IO_ERROR);
}

}  // namespace
}  // namespace quorin::maxhost::testing
