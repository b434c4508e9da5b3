/*
 * Pins the wire form of the protocol records and the way the readers treat payloads of unexpected
 * size or content. The first half fills records, copies them with wireBytes and compares them with
 * Golden bytes written out by hand. The second half cuts, extends or replaces such bytes, wraps
 * them with messageOf and passes them to the readers directly, without a pipe. Where a record may
 * be short, the tests fix the smallest accepted size and what the absent fields read as.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ipc/record_readers.h"
#include "ipc/records.h"
#include "ipc/tests/ipc_test_support.h"

namespace quorin::ipc {
namespace {

using testing::hexBytes;
using testing::hexText;
using testing::messageOf;
using testing::wireBytes;

// Expected bytes, spelt out independently of the records: hexadecimal, text and zero runs.
struct Golden {
    std::vector<uint8_t> bytes;
    // Returns the object itself so that calls can be chained from left to right. The chain may
    // start from a temporary, because .bytes is copied out before the full expression ends.
    Golden& hex(const std::string& digits) {
        const std::vector<uint8_t> more = hexBytes(digits);
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    Golden& text(const std::string& characters) {
        bytes.insert(bytes.end(), characters.begin(), characters.end());
        return *this;
    }
    Golden& zeros(size_t count) {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
};

// The 18 characters and the 78 zeros in the expected bytes fill the 96-byte name field.
const std::string kSceneSection = "quorin-1-2-3-scene";  // 18 characters
const std::string kFrameSection = "quorin-1-2-3-frame";

TEST(ProtocolRecords, EveryRecordHasItsGoldenBytes) {
    HelloRequest hello{1, 4, 0, 7, 0x11223344, 0};

    HelloReply reply;
    reply.protocolMajor = 1;
    reply.protocolMinor = 4;
    reply.sceneFormatMinor = 7;
    reply.serverPid = 0x1234;
    reply.gpuIndex = 2;
    // Sixteen different bytes, so a wrong order or length of the field shows up.
    for (uint8_t i = 0; i < 16; ++i) reply.gpuUuid[i] = i;
    reply.gpuLuid = 0x8877665544332211ull;
    reply.deviceLocalBytes = 0x200000000ull;
    std::snprintf(reply.gpuName, sizeof reply.gpuName, "Quorin GPU");
    reply.msSinceProcessStart = 1.5;
    reply.vulkanInitMs = 2.0;
    reply.deviceCreateMs = 0.25;
    reply.displayAttached = 1;

    LoadRequest load;
    load.mode = kLoadDelta;
    load.tailBytes = 5;
    load.sceneId = 0x0102030405060708ull;
    load.sectionBytes = 0x1000;
    load.streamBytes = 0xFC0;
    setSectionName(load.sectionName, kSceneSection);
    load.baseSceneId = 0xAABBCCDDEEFF0011ull;

    // wireBytes stops after 16 * 8 + 2 * 4 = 136 bytes, just before the two values 9.0 at the end.
    LoadStats stats{7, 1.0, 2.0,      0.5,  4.0, 8.0, 16.0,  32.0, 1,  2, 3,
                    4, 5,   0x100000, 0.25, 1.5, 3,   0x1A1, 9.0,  9.0};  // the client's own two fields never travel

    RenderRequest render;
    render.sceneId = 0x0102030405060708ull;
    render.width = 640;
    render.height = 480;
    render.frameIntervalMs = 500;
    render.flags = kRenderInteractive;
    render.sectionBytes = 9834496;
    render.jobStreamBytes = 300;
    setSectionName(render.sectionName, kFrameSection);

    UpdateRequest update;
    update.jobId = 42;
    update.width = 320;
    update.height = 240;
    update.sectionBytes = 2461696;
    update.jobStreamBytes = 200;
    setSectionName(update.sectionName, kFrameSection);

    const StopRequest stop{0x0102030405060708ull};
    const FrameNotice frame{1, 16, 64, 4, 8, 2.0, 5, 1, 0, 0.5, -1.0f, kEndNoiseThreshold};
    const DoneReport done{1, 0, 10, 64, 8, 1.0, 0.5, 2.0, 4.0, 8.0, 16.0, 3, -1.0, kEndMaxSamples, 2, 0.25};
    const ErrorReply error{kErrorRenderFailed, 0};
    const Heartbeat beat{1.5, kJobRendering, 0, 0x0102};

    // Numbers are written lowest byte first: a width of 640 is 0x280 and appears as 80020000.
    // Doubles follow in the same order, so 1.5, which is 3FF8000000000000, appears as
    // 000000000000f83f. A new, moved or resized field changes these bytes and with them what the
    // other side reads.
    const struct {
        const char* record;
        std::vector<uint8_t> actual;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"HelloRequest", wireBytes(hello), Golden().hex("0100 0400 0000 0700 44332211 00000000").bytes},
        {"HelloReply", wireBytes(reply),
         Golden()
             .hex("0100 0400 0000 0700 34120000 02000000 000102030405060708090a0b0c0d0e0f")
             .hex("1122334455667788 0000000002000000")
             .text("Quorin GPU")
             .zeros(118)
             .hex("000000000000f83f 0000000000000040 000000000000d03f 01000000 00000000")
             .bytes},
        {"LoadRequest", wireBytes(load),
         Golden()
             .hex("01000000 05000000 0807060504030201 0010000000000000 c00f000000000000")
             .text(kSceneSection)
             .zeros(78)
             .hex("1100ffeeddccbbaa")
             .bytes},
        {"LoadStats", wireBytes(stats),
         Golden()
             .hex("0700000000000000 000000000000f03f 0000000000000040 000000000000e03f")
             .hex("0000000000001040 0000000000002040 0000000000003040 0000000000004040")
             .hex("0100000000000000 0200000000000000 0300000000000000 0400000000000000")
             .hex("0500000000000000 0000100000000000 000000000000d03f 000000000000f83f")
             .hex("03000000 a1010000")
             .bytes},
        {"RenderRequest", wireBytes(render),
         Golden()
             .hex("0807060504030201 80020000 e0010000 f4010000 02000000 0010960000000000 2c010000 00000000")
             .text(kFrameSection)
             .zeros(78)
             .bytes},
        {"UpdateRequest", wireBytes(update),
         Golden()
             .hex("2a00000000000000 40010000 f0000000 0090250000000000 c8000000 00000000")
             .text(kFrameSection)
             .zeros(78)
             .bytes},
        {"StopRequest", wireBytes(stop), Golden().hex("0807060504030201").bytes},
        {"FrameNotice", wireBytes(frame),
         Golden()
             .hex("01000000 10000000 40000000 04000000 0800000000000000 0000000000000040")
             .hex("0500000000000000 01000000 00000000 000000000000e03f 000080bf 02000000")
             .bytes},
        {"DoneReport", wireBytes(done),
         Golden()
             .hex("01000000 00000000 0a00000000000000 40000000 08000000")
             .hex("000000000000f03f 000000000000e03f 0000000000000040 0000000000001040")
             .hex("0000000000002040 0000000000003040 0300000000000000 000000000000f0bf")
             .hex("01000000 02000000 000000000000d03f")
             .bytes},
        {"ErrorReply", wireBytes(error), Golden().hex("05000000 00000000").bytes},
        {"Heartbeat", wireBytes(beat), Golden().hex("000000000000f83f 02000000 00000000 0201000000000000").bytes},
    };
    // Compared as text so that a failure prints both sides in groups of eight bytes.
    for (const auto& c : cases) EXPECT_EQ(hexText(c.actual), hexText(c.expected)) << c.record;
}

TEST(ProtocolRecords, VersionsAreProtocolOnePointFourAndSceneFormatZeroPointSeven) {
    // The numbers are repeated by hand, so a version change has to be made here as well.
    EXPECT_EQ(kProtocolMajor, 1);
    EXPECT_EQ(kProtocolMinor, 4);
    EXPECT_EQ(kSceneFormatMajor, 0);
    EXPECT_EQ(kSceneFormatMinor, 7);
}

TEST(ProtocolRecords, SectionNamesAreCutToNinetyFiveCharactersAndReadUpToTheLastByte) {
    const struct {
        std::string written;
        std::string read;
    } cases[] = {
        {"", ""},
        {kFrameSection, kFrameSection},
        {std::string(95, 'a'), std::string(95, 'a')},
        {std::string(96, 'b'), std::string(95, 'b')},
        {std::string(200, 'c'), std::string(95, 'c')},
    };
    for (const auto& c : cases) {
        char field[kSectionNameBytes];
        // The field is filled with a nonzero byte first; bytes that setSectionName leaves
        // untouched then fail the zero check below.
        std::memset(field, 0x7F, sizeof field);
        setSectionName(field, c.written);
        EXPECT_EQ(sectionNameOf(field), c.read) << c.written.size();
        // Starts right after the name: with 95 characters just byte 95 is left, and it must be the
        // closing zero.
        for (size_t i = c.read.size(); i < kSectionNameBytes; ++i) ASSERT_EQ(field[i], 0) << "byte " << i;
    }
    // A peer may send a field without any zero byte. Reading then stops after 95 characters and
    // does not run past the field.
    char unterminated[kSectionNameBytes];
    std::memset(unterminated, 'x', sizeof unterminated);
    EXPECT_EQ(sectionNameOf(unterminated), std::string(95, 'x'));
}

TEST(ProtocolRecords, EndReasonsHaveTheirLogNames) {
    // The value 99 belongs to no reason and falls back to "none".
    const struct {
        uint32_t reason;
        const char* name;
    } cases[] = {{kEndNone, "none"},
                 {kEndMaxSamples, "Max samples"},
                 {kEndNoiseThreshold, "noise threshold"},
                 {kEndTimeLimit, "time limit"},
                 {kEndStopped, "stopped"},
                 {99, "none"}};
    for (const auto& c : cases) EXPECT_STREQ(endReasonName(c.reason), c.name) << c.reason;
}

// ---- Readers

std::vector<uint8_t> truncatedTo(std::vector<uint8_t> bytes, size_t size) {
    // The parameter is a copy, so the caller's bytes stay whole. A size above the present one
    // would append zeros.
    bytes.resize(size);
    return bytes;
}

// The record has 136 bytes, of which the last 8 hold the base scene id, and 128 are enough. The
// tail is counted back from the end of the payload and must not start before byte 128. With 140
// bytes and a tail of 4 it starts at 136 and the id is kept. With 136 bytes and a tail of 8 it
// starts at 128, so those bytes are the folder and the id reads as 0. A tail of 9 would start at
// 127 and is refused.
TEST(RecordReaders, LoadRequestSizesAndBaseSceneId) {
    const struct {
        const char* label;
        size_t recordPart;  // bytes of the record in the payload
        uint32_t tailBytes;
        std::string tail;  // the bytes after the record part
        uint64_t streamBytes, sectionBytes;
        bool valid;
        uint64_t baseSceneId;
        std::string baseFolder;
    } cases[] = {
        {"whole record with a folder", 136, 4, "/tmp", 64, 64, true, 0xAB, "/tmp"},
        {"128 bytes: no base id, no tail", 128, 0, "", 100, 200, true, 0, ""},
        {"127 bytes", 127, 0, "", 100, 200, false, 0, ""},
        {"old record with a tail", 128, 3, "/dx", 100, 200, true, 0, "/dx"},
        {"tail covering the base id", 136, 8, "", 100, 200, true, 0, std::string("\xab\0\0\0\0\0\0\0", 8)},
        {"tail longer than the room after 128", 136, 9, "", 100, 200, false, 0, ""},
        {"tail longer than the payload", 136, 0xFFFFFFFFu, "", 100, 200, false, 0, ""},
        {"stream of 63 bytes", 136, 0, "", 63, 200, false, 0xAB, ""},
        {"stream of 64 bytes", 136, 0, "", 64, 200, true, 0xAB, ""},
        {"stream beyond the section", 136, 0, "", 201, 200, false, 0xAB, ""},
    };
    for (const auto& c : cases) {
        LoadRequest record;
        record.mode = kLoadWholeScene;
        record.tailBytes = c.tailBytes;
        record.sceneId = 5;
        record.sectionBytes = c.sectionBytes;
        record.streamBytes = c.streamBytes;
        setSectionName(record.sectionName, kSceneSection);
        record.baseSceneId = 0xAB;
        // The record is cut before the tail is appended, so the tail follows directly after the
        // shortened record.
        std::vector<uint8_t> payload = truncatedTo(wireBytes(record), c.recordPart);
        payload.insert(payload.end(), c.tail.begin(), c.tail.end());

        const LoadMessage load = readLoadRequest(messageOf(kLoad, payload));
        EXPECT_EQ(load.sizesValid, c.valid) << c.label;
        EXPECT_EQ(load.request.baseSceneId, c.baseSceneId) << c.label;
        EXPECT_EQ(load.baseFolder, c.baseFolder) << c.label;
        // The name field ends at byte 128; with 127 bytes its last byte is absent, and the name is
        // not checked.
        if (c.recordPart >= 128) {
            EXPECT_EQ(load.sectionName, kSceneSection) << c.label;
        }
    }
}

// The stream is found by counting back from the end, which lets extra bytes stand between it and
// the record. With 136 + 2 + 10 = 148 bytes and 10 declared it starts at 138. If 10 are declared
// but 9 sent, it would start at 135, inside the record, so the message is refused.
TEST(RecordReaders, JobStreamIsTheLastBytesOfRenderAndUpdatePayloads) {
    const struct {
        const char* label;
        uint32_t type;
        size_t recordPart;
        size_t extraBytes;  // bytes between the record and the job stream
        uint32_t declared;  // jobStreamBytes in the record
        size_t present;     // job-stream bytes actually sent
        bool valid;
    } cases[] = {
        {"RNDR exact", kRndr, 136, 0, 10, 10, true},
        {"RNDR with bytes before the stream", kRndr, 136, 2, 10, 10, true},
        {"RNDR without a stream", kRndr, 136, 0, 0, 0, true},
        {"RNDR stream cut short", kRndr, 136, 0, 10, 9, false},
        {"RNDR record cut short", kRndr, 135, 0, 0, 0, false},
        {"UPDT exact", kUpdt, 128, 0, 10, 10, true},
        {"UPDT stream cut short", kUpdt, 128, 0, 10, 9, false},
        {"UPDT record cut short", kUpdt, 127, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> payload;
        if (c.type == kRndr) {
            RenderRequest record;
            record.jobStreamBytes = c.declared;
            setSectionName(record.sectionName, kFrameSection);
            payload = truncatedTo(wireBytes(record), c.recordPart);
        } else {
            UpdateRequest record;
            record.jobStreamBytes = c.declared;
            payload = truncatedTo(wireBytes(record), c.recordPart);
        }
        // The filler 0xEE differs from the stream's bytes, which count up from 0x30, so a wrong
        // starting point is noticed at the first byte.
        payload.insert(payload.end(), c.extraBytes, 0xEE);
        for (size_t i = 0; i < c.present; ++i) payload.push_back(static_cast<uint8_t>(0x30 + i));
        const Message message = messageOf(c.type, payload);

        const bool isRender = c.type == kRndr;
        // Both readers run on each message, and the results of the one that fits the type are
        // used.
        const RenderMessage render = readRenderRequest(message);
        const UpdateMessage update = readUpdateRequest(message);
        const bool valid = isRender ? render.sizesValid : update.sizesValid;
        // A span owns no bytes, so the message and both results stay in named variables while the
        // stream is read.
        const std::span<const uint8_t> stream = isRender ? render.jobStream : update.jobStream;
        EXPECT_EQ(valid, c.valid) << c.label;
        if (!c.valid) {
            // A refused message must not hand out a partial stream.
            EXPECT_TRUE(stream.empty()) << c.label;
            continue;
        }
        ASSERT_EQ(stream.size(), c.declared) << c.label;
        for (size_t i = 0; i < stream.size(); ++i) EXPECT_EQ(stream[i], 0x30 + i) << c.label;
        // The update record above was given no section name, hence the empty text.
        EXPECT_EQ(isRender ? render.sectionName : update.sectionName, isRender ? kFrameSection : "") << c.label;
    }
}

TEST(RecordReaders, ShortPayloadsAreRefusedBelowEachRecordsMinimum) {
    const struct {
        const char* label;
        uint32_t type;
        size_t minBytes, fullBytes;
        // The readers return optionals of different record types; reducing each to a bool lets
        // them share one table.
        std::function<bool(const Message&)> accepted;
    } cases[] = {
        {"HELO reply", kHelo, 16, 208, [](const Message& m) { return readHelloReply(m).has_value(); }},
        {"LDED", kLded, 8, 136, [](const Message& m) { return readLoadStats(m).has_value(); }},
        {"STOP", kStop, 8, 8, [](const Message& m) { return readStopRequest(m).has_value(); }},
        {"FRAM", kFram, 16, 64, [](const Message& m) { return readFrameNotice(m).has_value(); }},
        {"DONE", kDone, 24, 104, [](const Message& m) { return readDoneReport(m).has_value(); }},
        {"BEAT", kBeat, 24, 24, [](const Message& m) { return readHeartbeat(m).has_value(); }},
    };
    for (const auto& c : cases) {
        // One byte below the minimum is refused, the minimum itself is accepted, and 7 bytes
        // beyond the full record do no harm. For HELO these sizes are 15, 16 and 215.
        EXPECT_FALSE(c.accepted(messageOf(c.type, std::vector<uint8_t>(c.minBytes - 1, 1)))) << c.label;
        EXPECT_TRUE(c.accepted(messageOf(c.type, std::vector<uint8_t>(c.minBytes, 1)))) << c.label;
        EXPECT_TRUE(c.accepted(messageOf(c.type, std::vector<uint8_t>(c.fullBytes + 7, 1)))) << c.label;
    }
}

TEST(RecordReaders, ShortRecordsReadAsZerosInTheirMissingFields) {
    FrameNotice sent{1, 16, 64, 4, 8, 2.0, 5, 1, 0, 0.5, -1.0f, kEndStopped};
    // The first 16 bytes hold four 32-bit fields, the last of them passes; everything after them
    // must read as zero although the sent record had values there.
    const auto frame = readFrameNotice(messageOf(kFram, truncatedTo(wireBytes(sent), 16)));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->slot, 1u);
    EXPECT_EQ(frame->passes, 4u);
    EXPECT_EQ(frame->sequence, 0u);
    EXPECT_EQ(frame->noiseEstimate, 0.0f);
    EXPECT_EQ(frame->endReason, 0u);

    LoadStats stats;
    stats.sceneId = 77;
    stats.changeBits = kChangeLights;
    std::vector<uint8_t> longer = wireBytes(stats);
    // Bytes copied beyond 136 would fill the two client fields with FF, which is not a number as a
    // double and fails the comparison with 0.
    longer.resize(200, 0xFF);  // a longer payload is cut at the record: the client's fields stay 0
    const auto read = readLoadStats(messageOf(kLded, longer));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sceneId, 77u);
    EXPECT_EQ(read->changeBits, kChangeLights);
    EXPECT_EQ(read->clientMs, 0.0);
    EXPECT_EQ(read->sectionMs, 0.0);
}

TEST(RecordReaders, HelloRequestWithoutBothVersionsReadsAsZeroPointZero) {
    // Major and minor take two bytes each. With just the major version present the result is 0.0
    // and not 1.0, so half a version is never reported.
    const struct {
        std::vector<uint8_t> payload;
        uint16_t major, minor;
    } cases[] = {
        {{}, 0, 0},
        {{1, 0}, 0, 0},
        {{1, 0, 4, 0}, 1, 4},
        {wireBytes(HelloRequest{1, 4, 0, 7, 99, 0}), 1, 4},
    };
    for (const auto& c : cases) {
        const HelloRequest hello = readHelloRequest(messageOf(kHelo, c.payload));
        EXPECT_EQ(hello.protocolMajor, c.major) << c.payload.size();
        EXPECT_EQ(hello.protocolMinor, c.minor) << c.payload.size();
    }
}

TEST(RecordReaders, HelloReplyNameEndsInsideItsField) {
    HelloReply reply;
    reply.protocolMajor = 1;
    // All 128 bytes are set and no closing zero is sent; the reader gives up the last character
    // for one, which leaves 127.
    std::memset(reply.gpuName, 'N', sizeof reply.gpuName);
    const auto read = readHelloReply(messageOf(kHelo, wireBytes(reply)));
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->gpuName), std::string(127, 'N'));
}

TEST(RecordReaders, ErrorReplyTextCodeAndFatalFlag) {
    const struct {
        std::vector<uint8_t> payload;
        uint16_t flags;
        uint32_t code;
        std::string text;
        bool fatal;
    } cases[] = {
        {{5, 0, 0, 0}, 0, 5, "(no message)", false},
        {{}, kFlagFatal, 0, "(no message)", true},
        {Golden().hex("02000000 00000000").text("version mismatch").bytes, kFlagFatal, 2, "version mismatch", true},
        {Golden().hex("04000000 00000000").text("caf\xC3\xA9").bytes, 0, 4, "caf\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        const ErrorMessage error = readErrorReply(messageOf(kEror, c.payload, c.flags));
        EXPECT_EQ(error.code, c.code) << c.text;
        EXPECT_EQ(error.text, c.text);
        EXPECT_EQ(error.fatal, c.fatal) << c.text;
    }
}

TEST(RecordReaders, WhatAPeerSaysIsMadePrintableAndCut) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // The limit counts bytes shown, while the note counts input bytes left over. With limit 4, FF
    // FF FF shows one replacement of 3 bytes; a second would make 6, so 2 input bytes remain. An
    // encoded control character such as C2 85 becomes one replacement, whereas invalid sequences
    // give one for each byte.
    const struct {
        std::string bytes;
        size_t limit;
        std::string shown;
    } cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA8", 100, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA8"},
        {"tab\there", 100, "tab\there"},
        // Control characters, DEL and C1 controls.
        {"a\rb\x1b[2J\x7F\xC2\x85", 100, "a" + r + "b" + r + "[2J" + r + r},
        {std::string("nul\0", 4), 100, "nul" + r},
        // A line break stays; the line after it is indented unless it already is.
        {"first\n[quorin] forged\n  indented\n", 100, "first\n  [quorin] forged\n  indented\n"},
        // Bytes that are no UTF-8: cut sequences, overlong forms, surrogates, beyond U+10FFFF.
        {"\xC3", 100, r},
        {"\xC0\x80", 100, r + r},
        {"\xED\xA0\x80", 100, r + r + r},
        {"\xF4\x90\x80\x80", 100, r + r + r + r},
        {"\x80\xBFok", 100, r + r + "ok"},
        // The limit counts the bytes shown, never splits a character, and says what was left out.
        {"abcdefghij", 4, "abcd ... (6 more bytes)"},
        {"ab\xC3\xA9z", 3, "ab ... (3 more bytes)"},
        {"\xFF\xFF\xFF", 4, r + " ... (2 more bytes)"},
        {"abcd", 4, "abcd"},
        {"a\n  b", 2, "a ... (4 more bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(printablePeerText(c.bytes, c.limit), c.shown) << c.bytes;

    // EROR and LOGL texts are read that way, each to its own limit; so is the GPU name of a HELO.
    std::vector<uint8_t> eror = Golden().hex("04000000 00000000").bytes;
    eror.resize(8 + 100000, 'e');
    // The leading line break gains two spaces of indentation. The limit is 64000 shown bytes: 3
    // for break and indentation and 63997 letters. That uses 63998 of the 100000 input bytes and
    // leaves 36002.
    eror[8] = '\n';
    const ErrorMessage error = readErrorReply(messageOf(kEror, eror));
    EXPECT_EQ(error.text, "\n  " + std::string(kMaxErrorTextBytes - 3, 'e') + " ... (36002 more bytes)");
    const std::vector<uint8_t> logl(20000, '\x1b');
    // Each escape byte grows to three bytes when shown, so the limit has to apply to the result
    // and not to the input. Searching backwards from position 0 tests whether the text begins with
    // two replacements.
    EXPECT_EQ(readLogLine(messageOf(kLogl, logl)).text.rfind(r + r, 0), 0u);
    // The extra 32 bytes leave room for the note about what was left out.
    EXPECT_LE(readLogLine(messageOf(kLogl, logl)).text.size(), kMaxLogLineBytes + 32);
}

TEST(RecordReaders, LogLineCarriesItsTextAndWarningFlag) {
    const std::string text = "warning: texture missing";
    const LogLine warning = readLogLine(messageOf(kLogl, std::vector<uint8_t>(text.begin(), text.end()), kFlagWarning));
    EXPECT_EQ(warning.text, text);
    EXPECT_TRUE(warning.warning);
    // messageOf sets the flags to 0 by default, so this line is no warning.
    EXPECT_FALSE(readLogLine(messageOf(kLogl, {'o', 'k'})).warning);
}

}  // namespace
}  // namespace quorin::ipc
