/*
 * Runs SharedMemory and the frame section layout against real objects in /dev/shm. One object
 * creates a section and owns its name, while others open it by name, as a second process would.
 * Scene sections carry plain bytes. Frame sections hold a header page and two pixel slots, each
 * guarded by a sequence number that beginSlotWrite makes odd and publishSlot makes even, and
 * readFrameSlot hands out pixels only for the exact even number it is asked for. The last test
 * checks this protocol between two processes after a fork.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

#include "common/testing/error_of.h"
#include "ipc/frame_section.h"
#include "ipc/record_readers.h"
#include "ipc/shared_memory.h"
#include "ipc/tests/ipc_test_support.h"
#include "platform/clock.h"

namespace quorin::ipc {
namespace {

using testing::hexBytes;
using testing::hexText;
using testing::newSectionName;

// Every test leaves /dev/shm as it found it.
class SectionTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, so the sections local to the test are already
    // destroyed and any name still listed was left behind.
    void TearDown() override { EXPECT_EQ(testing::sharedObjectsOfThisProcess(), std::vector<std::string>{}); }
};

// The size is 4096 + 2 * (width * height * 16 rounded up to 4096). At 640 x 480 a frame is
// 4,915,200 bytes, exactly 1200 pages, so nothing is added; at 1 x 1 its 16 bytes still take a
// whole page per slot. The 65535 square needs 64-bit arithmetic, since its frame bytes pass 32
// bits.
TEST(FrameSectionSize, IsTheHeaderPageAndTwoPageAlignedSlots) {
    const struct {
        uint32_t width, height;
        uint64_t bytes;
    } cases[] = {
        {1, 1, 12288},
        {640, 480, 9834496},
        {256, 256, 4096 + 2 * 1048576},
        {0, 0, 4096},
        {100, 30, 4096 + 2 * 49152},  // 48,000 frame bytes, rounded up to 12 pages
        {65535, 65535, 4096 + 2 * 68717383680ull},
        {0xFFFFFFFFu, 0xFFFFFFFFu, UINT64_MAX},  // beyond 64 bits: no section can have it
    };
    for (const auto& c : cases) EXPECT_EQ(frameSectionBytes(c.width, c.height), c.bytes) << c.width << "x" << c.height;
}

// The opener asks for 64 of the 100 bytes, so the two objects report different sizes for one
// section. The name table then fixes the limits: 95 characters pass and 96 do not, and a dot, a
// slash or an empty name is refused.
TEST_F(SectionTest, ASectionIsSharedByNameAndTheNameRuleHolds) {
    const std::string name = newSectionName("scene");
    SharedMemory created;
    std::string error;
    ASSERT_TRUE(created.create(name, 100, error)) << error;
    EXPECT_EQ(created.size(), 100u);
    EXPECT_EQ(created.name(), name);
    EXPECT_EQ(created.data()[99], 0) << "a new section is zero-filled";
    std::memcpy(created.data(), "scene bytes", 11);

    SharedMemory opened;
    ASSERT_TRUE(opened.open(name, 64, false, error)) << error;
    EXPECT_EQ(opened.size(), 64u) << "the size is the announced one";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened.data()), 11), "scene bytes");

    std::string longest = name + "-";
    // Pads the name to exactly 95 characters, so that adding one more character in the table
    // crosses the limit. The section has to exist under that name for the accepted row to open.
    longest.resize(95, 'x');
    SharedMemory longestSection;
    ASSERT_TRUE(longestSection.create(longest, 16, error)) << error;
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {{longest, true}, {longest + "x", false}, {name + ".x", false}, {"", false}, {"../" + name, false}};
    for (const auto& c : cases) {
        SharedMemory section;
        EXPECT_EQ(section.open(c.name, 16, false, error), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(error, "bad shared memory section name");
        }
    }
}

TEST_F(SectionTest, CreationFailuresNameTheSectionAndLeaveNothingBehind) {
    const std::string name = newSectionName("scene");
    SharedMemory first, second;
    std::string error;
    ASSERT_TRUE(first.create(name, 4096, error)) << error;
    first.data()[0] = 42;
    // Creation is exclusive: a taken name gives error 17 instead of attaching to the existing
    // section, and the byte written through the first object must survive the attempt.
    EXPECT_FALSE(second.create(name, 4096, error));
    EXPECT_EQ(error,
              "cannot create the shared memory section " + name + " (4096 bytes): system error 17 (File exists)");
    EXPECT_EQ(first.data()[0], 42) << "a taken name is never shared";

    EXPECT_FALSE(second.create(newSectionName("scene"), 0, error));
    EXPECT_EQ(error, "empty shared memory section");

    // More than /dev/shm can ever hold fails at creation, not with SIGBUS on first touch.
    struct statvfs shm {};
    ASSERT_EQ(::statvfs("/dev/shm", &shm), 0);
    // A tmpfs mounted without a limit reports 0 blocks, so no size could be computed that is sure
    // to be refused.
    if (shm.f_blocks == 0) GTEST_SKIP() << "/dev/shm has no size limit";
    // The total capacity plus 1 MiB, not the free space, so the request cannot fit however empty
    // the file system is.
    const uint64_t tooBig = static_cast<uint64_t>(shm.f_blocks) * shm.f_frsize + (1u << 20);
    const std::string big = newSectionName("frame");
    EXPECT_FALSE(second.create(big, tooBig, error));
    EXPECT_EQ(error, "cannot create the shared memory section " + big + " (" + std::to_string(tooBig) +
                         " bytes): system error 28 (No space left on device)");
}

TEST_F(SectionTest, OpeningFailsForAMissingSectionOrOneSmallerThanAnnounced) {
    const std::string name = newSectionName("scene");
    SharedMemory created, opened;
    std::string error;
    ASSERT_TRUE(created.create(name, 4096, error)) << error;
    EXPECT_TRUE(opened.open(name, 4096, true, error)) << error;
    // The object still holds the view from the successful open above. A failed open drops that
    // view too, so after it the object is closed rather than left on the earlier section.
    EXPECT_FALSE(opened.open(name, 4097, true, error));
    EXPECT_EQ(error, "shared memory section " + name + " is smaller than the 4097 bytes announced");
    EXPECT_FALSE(opened.isOpen());
    const std::string missing = newSectionName("scene");
    EXPECT_FALSE(opened.open(missing, 16, false, error));
    EXPECT_EQ(error,
              "cannot open the shared memory section " + missing + ": system error 2 (No such file or directory)");
}

// Cuts a section to `bytes`, as the other side could at any moment.
void shrink(const std::string& name, uint64_t bytes) {
    // Section names carry no leading slash, but shm_open wants one. The descriptor must be
    // writable, because ftruncate refuses a read-only one.
    const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(::ftruncate(fd, off_t(bytes)), 0);
    ::close(fd);
}

// Each planted entry has a valid section name, so the refusal has to come from what the entry is.
// A plain read-only open of a FIFO would block until a writer came, and a link that was followed
// would reach a genuine section of sufficient size.
TEST_F(SectionTest, OnlyARegularFileOfThisUserOpensAndNothingWaits) {
    SharedMemory real;
    std::string error;
    ASSERT_TRUE(real.create(newSectionName("scene"), 4096, error)) << error;
    const std::string fifo = newSectionName("scene"), link = newSectionName("scene"), folder = newSectionName("scene"),
                      foreign = newSectionName("scene");
    struct Planted {  // goes whatever the outcome
        std::vector<std::string> names;
        ~Planted() {
            // remove() handles the folder as well as the files. Names that were never planted,
            // such as the foreign one without root, just fail to be removed, and that result is
            // ignored.
            for (const std::string& name : names) ::remove(("/dev/shm/" + name).c_str());
        }
    } planted{{fifo, link, folder, foreign}};
    ASSERT_EQ(::mkfifo(("/dev/shm/" + fifo).c_str(), 0600), 0);
    ASSERT_EQ(::symlink(("/dev/shm/" + real.name()).c_str(), ("/dev/shm/" + link).c_str()), 0);
    ASSERT_EQ(::mkdir(("/dev/shm/" + folder).c_str(), 0700), 0);
    struct Case {
        std::string name;
        std::string error;
    };
    std::vector<Case> cases = {
        {fifo, "shared memory section " + fifo + " is not a regular file (a FIFO)"},
        {link, "shared memory section " + link + " is not a regular file (a symbolic link)"},
        {folder, "shared memory section " + folder + " is not a regular file (a folder)"},
    };
    const bool root = ::geteuid() == 0;  // only root can give a file to another user
    if (root) {
        const int fd = ::open(("/dev/shm/" + foreign).c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
        ASSERT_GE(fd, 0);
        // Large enough for the 16 bytes asked for below, so that the owner is the reason for the
        // refusal and not the size.
        EXPECT_EQ(::ftruncate(fd, 4096), 0);
        EXPECT_EQ(::fchown(fd, 65534, 65534), 0);
        ::close(fd);
        cases.push_back({foreign, "shared memory section " + foreign + " belongs to another user (uid 65534)"});
    }
    for (const Case& c : cases) {
        // Both modes matter: on Linux a FIFO opened for reading and writing does not block, while
        // one opened just for reading does.
        for (const bool writable : {false, true}) {
            SharedMemory opened;
            EXPECT_FALSE(opened.open(c.name, 16, writable, error)) << c.name;
            EXPECT_EQ(error, c.error);
            EXPECT_FALSE(opened.isOpen());
        }
    }
}

TEST_F(SectionTest, ASectionCutAfterItWasOpenedFailsEveryAccessInsteadOfFaulting) {
    // A scene section: its bytes are read, not mapped, and the read says the section shrank.
    SharedMemory scene, sceneSeen;
    std::string error;
    ASSERT_TRUE(scene.create(newSectionName("scene"), 10000, error)) << error;
    std::memset(scene.data(), 7, 10000);
    ASSERT_TRUE(sceneSeen.open(scene.name(), 10000, false, error)) << error;
    std::vector<uint8_t> bytes(10000);
    ASSERT_TRUE(sceneSeen.read(bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(bytes, std::vector<uint8_t>(10000, 7));
    // Keeps 100 bytes, so the section still exists and still has a first page; the read must
    // notice the new size instead of returning a partial copy.
    shrink(scene.name(), 100);
    EXPECT_FALSE(sceneSeen.read(bytes.data(), bytes.size(), error));
    EXPECT_EQ(error, "shared memory section " + scene.name() + " shrank to 100 of the 10000 bytes it must hold");

    // A frame section: each slot access checks the size first, on both sides.
    SharedMemory frames, framesSeen;
    // A 4 x 3 frame is 192 bytes, which takes one page per slot: 4096 + 2 * 4096 = 12288, the
    // number in the message below.
    const uint64_t whole = frameSectionBytes(4, 3);
    ASSERT_TRUE(frames.create(newSectionName("frame"), whole, error)) << error;
    frames.initFrameHeader(4, 3);
    ASSERT_TRUE(framesSeen.open(frames.name(), whole, true, error)) << error;
    framesSeen.beginSlotWrite(0);
    const uint64_t sequence = framesSeen.publishSlot(0, 1);
    std::vector<float> pixels;
    ASSERT_TRUE(frames.readFrameSlot(0, sequence, 4, 3, pixels));
    // 4096 leaves the header page but no slot, and 0 takes the header as well, so not even a
    // sequence number can be read. The sizes must fall, since going from 0 to 4096 would grow the
    // section again.
    for (const uint64_t size : {uint64_t(4096), uint64_t(0)}) {
        SCOPED_TRACE(size);
        shrink(frames.name(), size);
        const std::string cut = "shared memory section " + frames.name() + " shrank to " + std::to_string(size) +
                                " of the 12288 bytes it must hold";
        // The writer's calls have no error argument, so their failure is caught through errorOf.
        // On the reader's side readFrameSlot returns false, even for the sequence it accepted
        // before the cut, and holds() supplies the text.
        EXPECT_EQ(quorin::testing::errorOf([&] { framesSeen.beginSlotWrite(1); }), cut);
        EXPECT_EQ(quorin::testing::errorOf([&] { framesSeen.framePixels(1, 4, 3); }), cut);
        EXPECT_EQ(quorin::testing::errorOf([&] { framesSeen.publishSlot(1, 2); }), cut);
        EXPECT_FALSE(frames.readFrameSlot(0, sequence, 4, 3, pixels));
        EXPECT_FALSE(frames.holds(error));
        EXPECT_EQ(error, cut);
    }
}

TEST_F(SectionTest, TheCreatorRemovesTheNameAndAnOpenerKeepsItsView) {
    const std::string name = newSectionName("scene");
    std::string error;
    SharedMemory opened;
    {
        SharedMemory created;
        ASSERT_TRUE(created.create(name, 64, error)) << error;
        std::memcpy(created.data(), "kept", 4);
        ASSERT_TRUE(opened.open(name, 64, false, error)) << error;
        // From here the destructor of the moved-from object must not remove the name; the end of
        // this block, where the new owner dies, does.
        SharedMemory moved = std::move(created);  // ownership, and the duty to remove, moves along
        EXPECT_FALSE(created.isOpen());
        EXPECT_EQ(created.name(), "");
        EXPECT_EQ(moved.name(), name);
        SharedMemory another;
        EXPECT_TRUE(another.open(name, 64, false, error)) << error;
        another.close();  // an opener never removes the name
        EXPECT_TRUE(another.open(name, 64, false, error)) << error;
    }
    SharedMemory late;
    // The name went with its owner, so a new open finds nothing, but an existing mapping outlives
    // the removal of its name and the bytes stay readable.
    EXPECT_FALSE(late.open(name, 64, false, error));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened.data()), 4), "kept");
}

TEST_F(SectionTest, InitFrameHeaderWritesTheLayoutAndNothingElse) {
    SharedMemory section;
    std::string error;
    ASSERT_TRUE(section.create(newSectionName("frame"), frameSectionBytes(64, 48), error)) << error;
    // A new section is zero-filled, so a field that was never written would look like a zero that
    // was. The 0xCC fill exposes both a skipped field and a write past the header.
    std::memset(section.data(), 0xCC, section.size());
    section.initFrameHeader(64, 48);
    const std::vector<uint8_t> head(section.data(), section.data() + kFrameHeaderUsedBytes);
    // Integers are little-endian: 00c0 is 0xC000 = 49,152 = 64 * 48 * 16 frame bytes. Slot 0
    // starts at 0x1000 = 4096 and slot 1 at 0xD000 = 4096 + 49,152.
    std::vector<uint8_t> expected = hexBytes(
        "514e4642 01000000 40000000 30000000 01000000 00000000"  // QNFB, version, 64 x 48, RGBA f32
        "00c0000000000000 0010000000000000 00d0000000000000");   // frame bytes, slot offsets
    expected.resize(kFrameHeaderUsedBytes, 0);                   // both slot records zero
    EXPECT_EQ(hexText(head), hexText(expected));
    EXPECT_EQ(section.data()[kFrameHeaderUsedBytes], 0xCC) << "only the used bytes are written";
    EXPECT_TRUE(section.checkFrameHeader(64, 48, error)) << error;
}

TEST(FrameHeaderCheck, RefusesEveryMismatchAndOutOfRangeSlot) {
    constexpr uint32_t w = 100, h = 30;  // 48,000 frame bytes: slots 49,152 apart
    // Gives 48,000 frame bytes in a section of 4096 + 2 * 49,152 = 102,400 bytes; the offsets in
    // the table are worked out from these two.
    const uint64_t frame = uint64_t{w} * h * 16, size = frameSectionBytes(w, h);
    const char* mismatch = "frame section header does not match the render";
    const char* offsets = "frame section slot offsets are out of range";
    // Each row changes one thing. Slot 1 at 102,400 - 48,000 + 16 = 54,416 would end 16 bytes past
    // the section. An offset beyond the end has its own row because subtracting it from the size
    // would wrap around in unsigned arithmetic. The cut section is one byte short of the end of
    // slot 1. The last row moves slot 1 to 53,232, still past the end of slot 0 at 52,096, and
    // passes: offsets need a multiple of 16, not of a page.
    const struct {
        const char* label;
        std::function<void(FrameSectionHeader&)> change;
        uint64_t sectionBytes;
        uint32_t width, height;
        const char* error;  // "" = accepted
    } cases[] = {
        {"as written", [](FrameSectionHeader&) {}, size, w, h, ""},
        {"magic", [](FrameSectionHeader& x) { x.magic[3] = 'C'; }, size, w, h, mismatch},
        {"version", [](FrameSectionHeader& x) { x.version = 2; }, size, w, h, mismatch},
        {"pixel format", [](FrameSectionHeader& x) { x.pixelFormat = 2; }, size, w, h, mismatch},
        {"other width", [](FrameSectionHeader&) {}, size, w + 1, h, mismatch},
        {"other height", [](FrameSectionHeader&) {}, size, w, h - 1, mismatch},
        {"frame bytes", [](FrameSectionHeader& x) { x.frameBytes += 16; }, size, w, h, mismatch},
        {"section under a page", [](FrameSectionHeader&) {}, 4095, w, h, mismatch},
        {"slot 1 not a multiple of 16", [](FrameSectionHeader& x) { x.slotOffset[1] += 8; }, size, w, h, offsets},
        {"slot 1 too close to the end", [&](FrameSectionHeader& x) { x.slotOffset[1] = size - frame + 16; }, size, w, h,
         offsets},
        {"slot 1 beyond the end", [&](FrameSectionHeader& x) { x.slotOffset[1] = size + 16; }, size, w, h, offsets},
        {"slot 0 inside the header", [](FrameSectionHeader& x) { x.slotOffset[0] = 4080; }, size, w, h, offsets},
        {"section cut short", [](FrameSectionHeader&) {}, 4096 + 49152 + frame - 1, w, h, offsets},
        {"off the page but in range", [](FrameSectionHeader& x) { x.slotOffset[1] -= 16; }, size, w, h, ""},
    };
    for (const auto& c : cases) {
        // Built afresh for each row, so one change cannot leak into the next.
        FrameSectionHeader header{};
        std::memcpy(header.magic, kFrameMagic, 4);
        header.version = 1;
        header.width = w;
        header.height = h;
        header.pixelFormat = 1;
        header.frameBytes = frame;
        header.slotOffset[0] = 4096;
        header.slotOffset[1] = 4096 + 49152;
        c.change(header);
        std::string error;
        // An empty expected text means the header is accepted, and then the error string must stay
        // empty too.
        EXPECT_EQ(checkFrameHeaderBytes(header, c.sectionBytes, c.width, c.height, error), *c.error == 0) << c.label;
        EXPECT_EQ(error, c.error) << c.label;
    }
}

// A frame section of `width` x `height` with its header written.
SharedMemory frameSection(uint32_t width, uint32_t height, uint64_t bytes = 0) {
    // Without an explicit size the section gets exactly what the layout needs. The checks here are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    SharedMemory section;
    std::string error;
    EXPECT_TRUE(section.create(newSectionName("frame"), bytes ? bytes : frameSectionBytes(width, height), error))
        << error;
    section.initFrameHeader(width, height);
    return section;
}

TEST_F(SectionTest, SlotsLieAtFixedOffsetsAndSequencesStepOddThenEven) {
    SharedMemory section = frameSection(100, 30);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(section.framePixels(0, 100, 30)), section.data() + 4096);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(section.framePixels(1, 100, 30)), section.data() + 4096 + 49152);
    EXPECT_EQ(section.framePixels(2, 100, 30), section.framePixels(0, 100, 30)) << "the slot's parity picks it";
    // 100 x 31 needs 49,600 bytes; from slot 1 at 53,248 that would end at 102,848, past the
    // section's 102,400.
    EXPECT_EQ(quorin::testing::errorOf([&] { section.framePixels(1, 100, 31); }), "frame slot out of range");

    auto* header = reinterpret_cast<FrameSectionHeader*>(section.data());
    const auto sequence = [&] { return header->slots[0].sequence; };
    // beginSlotWrite moves to the next odd number and publishSlot to the next even one. The
    // counter here goes 0, 1, 2, then 3 and 5 for the two begins, then 6.
    section.beginSlotWrite(0);
    EXPECT_EQ(sequence(), 1u);
    EXPECT_EQ(section.publishSlot(0, 16), 2u);
    EXPECT_EQ(header->slots[0].samplesPerPixel, 16u);
    section.beginSlotWrite(0);
    section.beginSlotWrite(0);  // a write that never completed still moves on to the next odd number
    EXPECT_EQ(sequence(), 5u);
    EXPECT_EQ(section.publishSlot(0, 32), 6u);
    // Publishing without a begin still goes from 6 to 8, so a sequence number is not given to two
    // frames.
    EXPECT_EQ(section.publishSlot(0, 32), 8u);
    EXPECT_EQ(header->slots[1].sequence, 0u) << "the other slot is untouched";
}

TEST_F(SectionTest, ReadFrameSlotRefusesUnpublishedOddAndForeignSlots) {
    constexpr uint32_t w = 8, h = 4;
    SharedMemory section = frameSection(w, h);
    const std::vector<float> marker = {-7.0f};
    std::vector<float> pixels = marker;

    // A slot never written holds sequence 0 and zeros: that is no frame.
    EXPECT_FALSE(section.readFrameSlot(0, 0, w, h, pixels));
    EXPECT_EQ(pixels, marker);

    section.beginSlotWrite(0);
    float* slot = section.framePixels(0, w, h);
    for (uint32_t i = 0; i < w * h * 4; ++i) slot[i] = static_cast<float>(i);
    const uint64_t published = section.publishSlot(0, 4);

    // The published sequence is 2, so the rows ask for 0, 1 and 4 as well. Slot 2 is refused here,
    // although framePixels maps it to slot 0 by parity. Slot 1 was never written and still holds
    // 0.
    const struct {
        const char* label;
        uint32_t slot;
        uint64_t sequence;
        uint32_t width;
        bool accepted;
    } cases[] = {
        {"published frame", 0, published, w, true},
        {"sequence 0", 0, 0, w, false},
        {"odd sequence", 0, published - 1, w, false},
        {"newer sequence", 0, published + 2, w, false},
        {"slot 2", 2, published, w, false},
        {"other slot", 1, published, w, false},
        {"image larger than the section", 0, published, w * 1000, false},
    };
    for (const auto& c : cases) {
        pixels = marker;
        EXPECT_EQ(section.readFrameSlot(c.slot, c.sequence, c.width, h, pixels), c.accepted) << c.label;
        if (!c.accepted) {
            EXPECT_EQ(pixels, marker) << c.label << ": a refusal leaves the pixels alone";
        }
    }
    ASSERT_TRUE(section.readFrameSlot(0, published, w, h, pixels));
    ASSERT_EQ(pixels.size(), size_t{w} * h * 4);
    for (uint32_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], static_cast<float>(i));

    // Raises the counter from 2 to 3, so the requested 2 no longer matches, although the old
    // pixels have not been overwritten yet.
    section.beginSlotWrite(0);  // the server starts over the slot: the old frame is gone
    EXPECT_FALSE(section.readFrameSlot(0, published, w, h, pixels));
}

TEST_F(SectionTest, ShortFrameNoticesCannotDeliverAnEmptySlot) {
    // A FRAM of 16 bytes names slot 0 but not its sequence, which reads as 0.
    SharedMemory section = frameSection(4, 4);
    FrameNotice notice;
    notice.slot = 0;
    notice.samplesPerPixel = 8;
    std::vector<uint8_t> payload = testing::wireBytes(notice);
    // Cuts the payload to the shortest notice that the reader still accepts, which drops the
    // sequence field.
    payload.resize(kFrameNoticeMinBytes);
    const auto read = readFrameNotice(testing::messageOf(kFram, payload));
    ASSERT_TRUE(read);
    std::vector<float> pixels;
    // The missing sequence reads as 0 and the unwritten slot also stores 0, so the refusal of
    // sequence 0 is what keeps an all-zero image from being delivered.
    EXPECT_FALSE(section.readFrameSlot(read->slot, read->sequence, 4, 4, pixels));
    EXPECT_TRUE(pixels.empty());
}

// The value of float i in the frame published as `sequence`: exact in f32 and different from
// the frame before and after in every float.
float patternValue(uint64_t sequence, size_t i) {
    // The mask keeps values below 2^24, where f32 holds each integer exactly. One publish adds 1
    // to sequence / 2 and so shifts each float by the multiplier's low 24 bits, which are not
    // zero: float 0 is 3,635,633 at sequence 2 and 7,271,266 at sequence 4.
    return static_cast<float>(((sequence / 2) * 2654435761ull + i) & 0xFFFFFF);
}

// The child writes for 1.5 seconds while the parent copies whatever looks published and compares
// each accepted copy with the pattern for its sequence. A copy that mixes two frames of a slot
// would break the pattern.
TEST_F(SectionTest, SeqlockReaderNeverAcceptsAMixedFrameFromAnotherProcess) {
    constexpr uint32_t w = 64, h = 64;
    constexpr uint32_t writerMs = 1500;
    SharedMemory section = frameSection(w, h);
    const std::string name = section.name();
    const uint64_t size = section.size();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so the destructors it inherited do not run; its copy of the
    // creating section would otherwise remove the name the parent still uses. Exit code 2 means
    // the section did not open or check out, 3 that publishSlot returned an unexpected number.
    if (child == 0) {
        // The writer: republishes patterned frames into alternate slots as fast as it can.
        SharedMemory server;
        std::string error;
        if (!server.open(name, size, true, error) || !server.checkFrameHeader(w, h, error)) ::_exit(2);
        uint64_t last[2] = {0, 0};
        const uint64_t end = os::tickMs() + writerMs;
        for (uint32_t slot = 0; os::tickMs() < end; slot ^= 1) {
            server.beginSlotWrite(slot);
            // A begin and a publish together add 2, so the number is known before the publish, and
            // the pixels have to be filled from it by then.
            const uint64_t sequence = last[slot] + 2;
            float* pixels = server.framePixels(slot, w, h);
            for (size_t i = 0; i < size_t{w} * h * 4; ++i) pixels[i] = patternValue(sequence, i);
            if (server.publishSlot(slot, 1) != sequence) ::_exit(3);
            last[slot] = sequence;
        }
        ::_exit(0);
    }

    auto* header = reinterpret_cast<FrameSectionHeader*>(section.data());
    uint64_t accepted = 0, discarded = 0, mixed = 0;
    std::vector<float> pixels;
    int status = 0;
    // Five seconds beyond the writer's own run, so a hung child ends the loop instead of hanging
    // the test.
    const uint64_t giveUp = os::tickMs() + writerMs + 5000;
    bool finished = false;
    while (!finished && os::tickMs() < giveUp) {
        // WNOHANG returns 0 while the child runs. When it has exited, the slots are still visited
        // once more in this pass, with no writer left to disturb the copies.
        finished = ::waitpid(child, &status, WNOHANG) == child;
        for (uint32_t slot = 0; slot < 2; ++slot) {
            // Another process changes this number at any moment, so it is loaded atomically; a
            // plain read would be a data race.
            const uint64_t sequence = std::atomic_ref<uint64_t>(header->slots[slot].sequence).load();
            if (sequence == 0 || sequence % 2) continue;  // what a FRAM would never name
            // A refusal is an expected outcome: the writer may have started on the slot since the
            // number was loaded. It is counted, not failed.
            if (!section.readFrameSlot(slot, sequence, w, h, pixels)) {
                ++discarded;
                continue;
            }
            ++accepted;
            for (size_t i = 0; i < pixels.size(); ++i) {
                if (pixels[i] != patternValue(sequence, i)) {
                    // Leaves at the first wrong float, so this counts frames and not floats.
                    ++mixed;
                    break;
                }
            }
        }
    }
    // Must come before the ASSERT below, which returns at once and would leave the child running
    // and unreaped.
    if (!finished) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    std::printf("seqlock stress: the reader accepted %llu frames and discarded %llu torn copies\n",
                static_cast<unsigned long long>(accepted), static_cast<unsigned long long>(discarded));
    ASSERT_TRUE(finished) << "the writer did not finish";
    // The exit code on the next line has a meaning only if the child exited by itself and was not
    // ended by a signal.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(mixed, 0u);
    // Without an accepted frame, the zero count of mixed frames would prove nothing.
    EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace quorin::ipc
