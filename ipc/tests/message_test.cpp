/*
 * Pins the byte layout of a message and the way a byte stream is cut back into messages. The
 * framing tests compare encodeMessage, fourccText and isValidHeader with written-out results. The
 * buffer tests feed ReceiveBuffer whole, joined or split messages and call parseMessage after each
 * step. Its false result has two meanings, told apart by badHeader: more bytes are needed, or the
 * header is refused.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ipc/message.h"
#include "ipc/tests/ipc_test_support.h"

namespace quorin::ipc {
namespace {

using testing::hexBytes;
using testing::hexText;

// Builds a lone 64-byte header around a type and a payload size, leaving the other fields at their
// defaults. Four bytes are copied from type, so a text shorter than that must not be passed.
std::vector<uint8_t> headerBytes(const char* type, uint64_t payload) {
    MessageHeader header;
    std::memcpy(&header.type, type, 4);
    header.payloadBytes = payload;
    std::vector<uint8_t> bytes(kMessageHeaderBytes);
    std::memcpy(bytes.data(), &header, bytes.size());
    return bytes;
}

TEST(MessageFraming, EncodedMessageHasTheHeaderThenRecordThenTail) {
    // Numbers travel with their lowest byte first, so the request id 0x0102030405060708 appears as
    // 08 07 06 and so on. The payload size counts record and tail together, 2 + 1 = 3.
    const std::vector<uint8_t> bytes = encodeMessage(kLogl, 0x0102030405060708ull, kFlagWarning, "ab", 2, "c", 1);
    const std::vector<uint8_t> expected = hexBytes(
        "4c4f474c 0100 0100"                                                        // "LOGL", version 1, flags 1
        "0300000000000000"                                                          // payload 3 bytes
        "0807060504030201"                                                          // request id
        "01000000"                                                                  // the word 1 at offset 24
        "000000000000000000000000000000000000000000000000000000000000000000000000"  // 36 zeros
        "616263");                                                                  // record "ab", tail "c"
    EXPECT_EQ(hexText(bytes), hexText(expected));
}

TEST(MessageFraming, FourccTextShowsPrintableBytesAndQuestionMarks) {
    const struct {
        uint32_t type;
        const char* text;
    } cases[] = {
        {kHelo, "HELO"},          {kBye, "BYE_"},
        {fourcc("helo"), "helo"}, {0x7E20317Fu, "?1 ~"},  // 0x7F and 0x20, 0x7E: only 32..126 show as themselves
        {0x00FF0A41u, "A???"},
    };
    for (const auto& c : cases) EXPECT_EQ(fourccText(c.type), c.text) << std::hex << c.type;
}

TEST(MessageFraming, HeaderCheckAcceptsOnlyUpperCaseDigitsUnderscoreAndOneMebibyte) {
    // The size limit is inclusive: 1048576 bytes pass and 1048577 do not. The largest 64-bit value
    // is refused too, so a size check must not add to it and wrap round.
    const struct {
        const char* type;
        uint64_t payload;
        bool valid;
    } cases[] = {
        {"HELO", 0, true},  {"BYE_", 0, true},  {"09AZ", 7, true},  {"LOAD", 1048576, true}, {"LOAD", 1048577, false},
        {"helo", 0, false}, {"HEL ", 0, false}, {"HE-O", 0, false}, {"HE\x80O", 0, false},   {"LOAD", ~0ull, false},
    };
    for (const auto& c : cases) {
        MessageHeader header;
        std::memcpy(&header.type, c.type, 4);
        header.payloadBytes = c.payload;
        EXPECT_EQ(isValidHeader(header), c.valid) << c.type << " " << c.payload;
    }
}

TEST(ReceiveBuffer, TwoMessagesInOneAppendComeOutOneByOne) {
    std::vector<uint8_t> stream = encodeMessage(kBeat, 0, 0, "12345678", 8, nullptr, 0);
    const std::vector<uint8_t> second = encodeMessage(kLogl, 9, kFlagWarning, nullptr, 0, "line", 4);
    stream.insert(stream.end(), second.begin(), second.end());
    ReceiveBuffer buffer;
    buffer.append(stream.data(), stream.size());

    Message message;
    std::string error;
    // Starts out as true so that the check at the end shows parseMessage resetting it.
    bool badHeader = true;
    ASSERT_TRUE(buffer.parseMessage(message, error, badHeader));
    EXPECT_EQ(message.header.type, kBeat);
    EXPECT_EQ(std::string(message.payload.begin(), message.payload.end()), "12345678");
    ASSERT_TRUE(buffer.parseMessage(message, error, badHeader));
    EXPECT_EQ(message.header.type, kLogl);
    EXPECT_EQ(message.header.requestId, 9u);
    EXPECT_EQ(message.header.flags, kFlagWarning);
    EXPECT_EQ(std::string(message.payload.begin(), message.payload.end()), "line");
    // An empty buffer is no error: the result is false and badHeader stays false as well.
    EXPECT_FALSE(buffer.parseMessage(message, error, badHeader));
    EXPECT_FALSE(badHeader);
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(ReceiveBuffer, AMessageIsTakenOnlyOnceItsLastByteArrived) {
    // The length 8 is passed by hand because the record, the number 5 in eight bytes, is mostly
    // zero bytes, where a text length would stop after the first.
    const std::vector<uint8_t> stream = encodeMessage(kStop, 0, 0, "\x05\0\0\0\0\0\0\0", 8, nullptr, 0);
    ReceiveBuffer buffer;
    Message message;
    std::string error;
    bool badHeader = false;
    // Parsing comes before the append, so step i sees exactly i bytes. The message has 64 + 8 = 72
    // bytes; from step 64 on the header is complete and the payload alone is still awaited.
    for (size_t i = 0; i < stream.size(); ++i) {
        EXPECT_FALSE(buffer.parseMessage(message, error, badHeader)) << "after " << i << " bytes";
        EXPECT_FALSE(badHeader);
        buffer.append(&stream[i], 1);
    }
    ASSERT_TRUE(buffer.parseMessage(message, error, badHeader));
    EXPECT_EQ(message.header.type, kStop);
    EXPECT_EQ(message.payload.size(), 8u);
    EXPECT_EQ(message.payload[0], 5);
}

TEST(ReceiveBuffer, BadHeaderIsRefusedAtItsSixtyFourthByteAndLeavesTheBufferAsItWas) {
    const struct {
        const char* type;
        uint64_t payload;
        const char* error;
    } cases[] = {
        {"LOAD", 1048577, "protocol error: bad message header (type 'LOAD', payload 1048577 bytes)"},
        {"helo", 16, "protocol error: bad message header (type 'helo', payload 16 bytes)"},
        {"\x01\x02\x7f\x80", 0,
         "protocol error: bad message header (type '"
         "????"
         "', payload 0 bytes)"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> header = headerBytes(c.type, c.payload);
        ReceiveBuffer buffer;
        Message message;
        std::string error;
        bool badHeader = false;
        // With 63 bytes the header cannot be judged yet, so even a wrong type counts as "need
        // more". The 64th byte decides it, without waiting for the announced payload.
        buffer.append(header.data(), 63);
        EXPECT_FALSE(buffer.parseMessage(message, error, badHeader));
        EXPECT_FALSE(badHeader) << c.error;
        buffer.append(&header[63], 1);
        EXPECT_FALSE(buffer.parseMessage(message, error, badHeader));
        EXPECT_TRUE(badHeader);
        EXPECT_EQ(error, c.error);
        // A refused header is not consumed, so all 64 bytes remain and a further parse meets the
        // same header again.
        EXPECT_EQ(buffer.size(), kMessageHeaderBytes);
    }
}

}  // namespace
}  // namespace quorin::ipc
