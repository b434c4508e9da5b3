#pragma once

// The image buffers of the frame-buffer window. They are shared: the state, snapshots,
// conversions in progress and readers each hold a reference, and a buffer goes when the last
// one does. A published buffer is never written again; a writer writes only into a buffer it
// holds alone (new, or a spare nobody else references).
//
// The count is our own rather than std::shared_ptr's because "nobody else references it" must
// be read with acquire order: the last reader's release then happens before the writer reuses
// the memory (shared_ptr's use_count() is only a relaxed read).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorin::max::vfb {

template <typename T>
class SharedBuffer {
public:
    SharedBuffer() = default;
    // A new buffer of `size` elements, held only by the result.
    static SharedBuffer make(size_t size) {
        SharedBuffer buffer;
        buffer.block_ = new Block;
        buffer.block_->data.resize(size);
        return buffer;
    }
    SharedBuffer(const SharedBuffer& other) : block_(other.block_) {
        if (block_) block_->references.fetch_add(1, std::memory_order_relaxed);
    }
    SharedBuffer(SharedBuffer&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedBuffer& operator=(SharedBuffer other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedBuffer() { reset(); }

    void reset() {
        if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
        block_ = nullptr;
    }
    explicit operator bool() const { return block_ != nullptr; }
    // True when this is the only reference; everything other holders did before they let go
    // happens before what the caller does next.
    bool unique() const { return block_ && block_->references.load(std::memory_order_acquire) == 1; }
    bool sameAs(const SharedBuffer& other) const { return block_ == other.block_; }

    size_t size() const { return block_ ? block_->data.size() : 0; }
    const T* data() const { return block_ ? block_->data.data() : nullptr; }
    // For the one writer that holds the buffer alone.
    T* writableData() { return block_ ? block_->data.data() : nullptr; }
    void resize(size_t size) { block_->data.resize(size); }

private:
    struct Block {
        std::atomic<long> references{1};
        std::vector<T> data;
    };
    Block* block_ = nullptr;
};

using FloatBuffer = SharedBuffer<float>;   // RGBA floats, rows top to bottom
using ByteBuffer = SharedBuffer<uint8_t>;  // B, G, R, 255 a pixel, rows top to bottom

// A buffer of `size` elements to write into: the spare when nobody else holds it, else a new
// one.
template <typename T>
SharedBuffer<T> writableBuffer(SharedBuffer<T> spare, size_t size) {
    if (!spare.unique()) return SharedBuffer<T>::make(size);
    spare.resize(size);
    return spare;
}

// Moves the slot's buffer into the spare when nobody else references it (replacing what the
// spare held); in every case the slot ends empty.
template <typename T>
void takeBufferIfUnique(SharedBuffer<T>& slot, SharedBuffer<T>& spare) {
    if (slot.unique()) spare = std::move(slot);
    slot.reset();
}

}  // namespace quorin::max::vfb
