// Frame sections: the header, the slot layout and the sequence lock over the two slots.

#include <atomic>
#include <cstring>

#include "common/error.h"
#include "ipc/frame_section.h"
#include "ipc/shared_memory.h"
#include "platform/shared_objects.h"

namespace quorin::ipc {

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "slot sequences are shared between processes");
// Using atomic_ref on an object below its required alignment is undefined behaviour.
static_assert(alignof(FrameSectionHeader) >= std::atomic_ref<uint64_t>::required_alignment);

namespace {

// Where the slots lie for an image size; `fits` is false when the section would not fit 64 bits.
struct SlotLayout {
    uint64_t frameBytes = 0;
    uint64_t slotStride = 0;  // frame bytes rounded up to the slot alignment
    uint64_t sectionBytes = 0;
    bool fits = false;

    // The product of two 32-bit sizes and the pixel size can pass 64 bits, so it is worked out in
    // 128 bits and narrowed after the check. When it does not fit, the sizes stay 0 and callers
    // must look at fits first.
    SlotLayout(uint32_t width, uint32_t height) {
        const unsigned __int128 frame = static_cast<unsigned __int128>(width) * height * kBytesPerPixel;
        // Rounds up to a whole number of alignment units: with an alignment of 4096, a frame of
        // 5000 bytes would take 8192.
        const unsigned __int128 stride = (frame + kFrameSlotAlign - 1) / kFrameSlotAlign * kFrameSlotAlign;
        const unsigned __int128 section = kFrameHeaderBytes + kFrameSlots * stride;
        fits = section <= UINT64_MAX;
        if (!fits) return;
        frameBytes = static_cast<uint64_t>(frame);
        slotStride = static_cast<uint64_t>(stride);
        sectionBytes = static_cast<uint64_t>(section);
    }

    // The mask keeps the index within the two slots, so slot 2 means slot 0 again.
    uint64_t slotOffset(uint32_t slot) const { return kFrameHeaderBytes + (slot & 1u) * slotStride; }
    // The slot's pixels lie inside a section of `size` bytes.
    bool slotFits(uint32_t slot, uint64_t size) const {
        // The offset is compared first, because the unsigned subtraction would wrap for an offset
        // past the end.
        return fits && slotOffset(slot) <= size && size - slotOffset(slot) >= frameBytes;
    }
};

std::atomic_ref<uint64_t> sequenceOf(FrameSectionHeader* header, uint32_t slot) {
    return std::atomic_ref<uint64_t>(header->slots[slot & 1u].sequence);
}

}  // namespace

uint64_t frameSectionBytes(uint32_t width, uint32_t height) {
    const SlotLayout layout(width, height);
    // The largest value stands for an image that cannot fit, where a wrapped sum could look like a
    // small, valid size.
    return layout.fits ? layout.sectionBytes : UINT64_MAX;
}

bool checkFrameHeaderBytes(const FrameSectionHeader& header, uint64_t sectionBytes, uint32_t width, uint32_t height,
                           std::string& error) {
    const SlotLayout layout(width, height);
    // The frame size is recomputed from the expected width and height, so a header whose own
    // fields disagree is refused.
    if (sectionBytes < kFrameHeaderBytes || std::memcmp(header.magic, kFrameMagic, sizeof kFrameMagic) != 0 ||
        header.version != kFrameSectionVersion || header.pixelFormat != kPixelFormatRgbaF32 || header.width != width ||
        header.height != height || !layout.fits || header.frameBytes != layout.frameBytes) {
        error = "frame section header does not match the render";
        return false;
    }
    for (const uint64_t offset : header.slotOffset) {
        // The first two tests make the subtraction valid: in a section of 1000 bytes, an offset of
        // 1200 would otherwise wrap to a huge remainder.
        if (offset < kFrameHeaderBytes || offset > sectionBytes || sectionBytes - offset < layout.frameBytes ||
            offset % 16 != 0) {
            error = "frame section slot offsets are out of range";
            return false;
        }
    }
    return true;
}

// Throws instead of returning null, so callers use the result unchecked.
FrameSectionHeader* SharedMemory::frameHeader() const {
    if (!view_ || size_ < kFrameHeaderBytes) throwError("frame slot out of range");
    requireWhole();
    return static_cast<FrameSectionHeader*>(view_);
}

void SharedMemory::initFrameHeader(uint32_t width, uint32_t height) {
    if (!view_ || size_ < kFrameHeaderBytes) return;  // not a frame section: the server's check says so
    const SlotLayout layout(width, height);
    auto* header = static_cast<FrameSectionHeader*>(view_);
    std::memset(static_cast<void*>(header), 0, kFrameHeaderUsedBytes);
    std::memcpy(header->magic, kFrameMagic, sizeof kFrameMagic);
    header->version = kFrameSectionVersion;
    header->width = width;
    header->height = height;
    header->pixelFormat = kPixelFormatRgbaF32;
    header->frameBytes = layout.frameBytes;
    header->slotOffset[0] = layout.slotOffset(0);
    header->slotOffset[1] = layout.slotOffset(1);
    // Keeps the header's plain writes ahead of the atomic operations that follow.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool SharedMemory::checkFrameHeader(uint32_t width, uint32_t height, std::string& error) const {
    if (!view_ || size_ < kFrameHeaderBytes) {
        error = "frame section header does not match the render";
        return false;
    }
    if (!holds(error)) return false;
    // A private copy: the check must not see fields change between two reads.
    FrameSectionHeader header;
    // From here the checks work on this copy, whatever another process writes to the section.
    std::memcpy(static_cast<void*>(&header), view_, sizeof header);
    return checkFrameHeaderBytes(header, size_, width, height, error);
}

// The address comes from the layout computed here and not from the offsets stored in the shared
// header.
float* SharedMemory::framePixels(uint32_t slot, uint32_t width, uint32_t height) {
    const SlotLayout layout(width, height);
    if (!view_ || !layout.slotFits(slot, size_)) throwError("frame slot out of range");
    requireWhole();
    return reinterpret_cast<float*>(static_cast<uint8_t*>(view_) + layout.slotOffset(slot));
}

// Marks the slot as being written by making its sequence odd, before the first pixel changes;
// otherwise a reader could copy mixed pixels and still find its old number. The load and the
// exchange are separate steps, so a slot needs one writer at a time.
void SharedMemory::beginSlotWrite(uint32_t slot) {
    std::atomic_ref<uint64_t> sequence = sequenceOf(frameHeader(), slot);
    const uint64_t current = sequence.load();
    // 4 becomes 5. A write that was never published left 5, which becomes 7, so the number changes
    // and stays odd.
    sequence.exchange(current % 2 ? current + 2 : current + 1);
}

uint64_t SharedMemory::publishSlot(uint32_t slot, uint32_t samplesPerPixel) {
    FrameSectionHeader* header = frameHeader();
    // Stored before the sequence, so a reader that sees the new number also sees the matching
    // sample count.
    std::atomic_ref<uint32_t>(header->slots[slot & 1u].samplesPerPixel).store(samplesPerPixel);
    std::atomic_ref<uint64_t> sequence = sequenceOf(header, slot);
    const uint64_t current = sequence.load();
    // After beginSlotWrite 5 becomes 6; without it 4 becomes 6. Either way the result is even and
    // new, and the caller passes it on for readFrameSlot to match.
    const uint64_t published = current % 2 ? current + 1 : current + 2;
    sequence.exchange(published);
    return published;
}

// Copies a slot if it holds exactly the published frame asked for. The sequence is read before and
// after the copy: if 6 is expected and a writer starts meanwhile, the second look finds 7 and the
// copy is rejected. After a false result the pixels may be partly overwritten and must not be
// used.
bool SharedMemory::readFrameSlot(uint32_t slot, uint64_t sequence, uint32_t width, uint32_t height,
                                 std::vector<float>& pixels) const {
    // Sequence 0 is a slot never written: its zeros are no frame.
    if (slot >= kFrameSlots || sequence == 0 || sequence % 2 != 0 || !view_) return false;
    const SlotLayout layout(width, height);
    if (size_ < kFrameHeaderBytes || !layout.slotFits(slot, size_)) return false;
    std::string cut;
    if (!holds(cut)) return false;
    auto* header = static_cast<FrameSectionHeader*>(view_);
    // A frame already replaced is turned away here, before the cost of the copy.
    if (sequenceOf(header, slot).load() != sequence) return false;
    // The pixels come through the descriptor: a section cut meanwhile ends the copy early.
    pixels.resize(static_cast<size_t>(layout.frameBytes / sizeof(float)));
    uint64_t copied = 0;
    // A short copy counts as failure even when the call reports no error, and the section's size
    // is checked again afterwards.
    if (os::readSharedObject(fd_, layout.slotOffset(slot), pixels.data(), layout.frameBytes, copied) != 0 ||
        copied != layout.frameBytes || !holds(cut))
        return false;
    // The copy must be complete before the second look at the sequence.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return sequenceOf(header, slot).load() == sequence;
}

}  // namespace quorin::ipc
