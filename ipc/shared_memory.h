#pragma once

// Named shared-memory sections: scene bytes and frames travel in them instead of the pipe. The
// client creates every section and names it in a message; the server opens it by that name.
//
// A frame section holds a FrameSectionHeader and two image slots. The server publishes each
// frame into a slot under that slot's sequence counter (odd while it writes, even once the frame
// is whole); the client copies a slot and keeps the copy only when the counter is the one the
// server announced, before and after the copy. One writer, one reader, no lock between them.
//
// Either side may cut a section behind the other's back, and touching a mapped page beyond the
// end of the object raises SIGBUS. So only a regular file of this user is ever opened, its size
// is checked after mapping, every slot access checks it again first, and bulk copies out of a
// section (a scene, a frame) go through the descriptor, where a cut shows as an early end.

#include <cstdint>
#include <string>
#include <vector>

namespace quorin::ipc {

struct FrameSectionHeader;

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Client: creates a zero-filled section of `size` bytes, mapped read/write. A name that is
    // taken fails; a taken name is never shared.
    bool create(const std::string& name, uint64_t size, std::string& error);
    // Server: opens an existing section that must hold at least `announcedSize` bytes. Nothing
    // waits: a FIFO, a link, a folder or another user's object at the name is refused at once
    // ("shared memory section NAME is not a regular file (a FIFO)", "... belongs to another user
    // (uid N)").
    bool open(const std::string& name, uint64_t announcedSize, bool writable, std::string& error);
    // Unmaps and closes; the creator also removes the name, so the section disappears once the
    // other side has closed it too.
    void close();

    bool isOpen() const { return view_ != nullptr; }
    // Whether the section still holds size() bytes; otherwise `error` is "shared memory section
    // NAME shrank to N of the M bytes it must hold".
    bool holds(std::string& error) const;
    // Copies the first `bytes` (at most size()) through the descriptor: a section cut meanwhile
    // fails with the text of holds() instead of faulting.
    bool read(void* out, uint64_t bytes, std::string& error) const;
    uint8_t* data() const { return static_cast<uint8_t*>(view_); }
    // The size as created, or as announced when opened.
    uint64_t size() const { return size_; }
    const std::string& name() const { return name_; }

    // ---- Frame sections

    // Client: writes the header of a fresh frame section for a width x height image (a section
    // under 4096 bytes is left alone: the server's header check refuses it).
    void initFrameHeader(uint32_t width, uint32_t height);
    // Client: copies slot `slot` (0 or 1) into `pixels` (RGBA f32, rows top to bottom) when it
    // holds the frame published as `sequence`, untouched during the copy. Sequence 0 (never
    // published) and odd sequences (a write in progress) are refused.
    bool readFrameSlot(uint32_t slot, uint64_t sequence, uint32_t width, uint32_t height,
                       std::vector<float>& pixels) const;
    // Server: checks the header the client wrote against the job's size.
    bool checkFrameHeader(uint32_t width, uint32_t height, std::string& error) const;
    // Server: the first pixel of a slot (the slot's parity picks it), placed by the image size,
    // whatever the header says; throws Error "frame slot out of range" when the section is too
    // small. This and the two calls below check first that the section was not cut (holds()),
    // and throw its text as an Error when it was.
    float* framePixels(uint32_t slot, uint32_t width, uint32_t height);
    // Server: marks the slot as being written (its sequence becomes odd). Like publishSlot, it
    // throws Error "frame slot out of range" on a section too small for a frame header.
    void beginSlotWrite(uint32_t slot);
    // Server: stores the sample count and completes the slot; returns the new (even) sequence.
    uint64_t publishSlot(uint32_t slot, uint32_t samplesPerPixel);

private:
    FrameSectionHeader* frameHeader() const;
    // Throws the text of holds() as an Error when the section was cut.
    void requireWhole() const;

    int fd_ = -1;  // the shared memory object
    void* view_ = nullptr;
    uint64_t mappedBytes_ = 0;
    uint64_t size_ = 0;
    std::string name_;
    bool creator_ = false;
};

}  // namespace quorin::ipc
