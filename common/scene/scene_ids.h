#pragma once

// Id lookups: every map from a record id hashes the id's eight bytes, lowest first, with
// FNV-1a 64, so all programs agree on the same cheap, deterministic hash.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quorin {

inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ull;

inline uint64_t fnv1a64(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = kFnvOffsetBasis;
    for (size_t i = 0; i < bytes; ++i) {
        h ^= p[i];
        h *= kFnvPrime;
    }
    return h;
}

// FNV-1a 64 of the id's little-endian bytes.
inline uint64_t hashId(uint64_t id) {
    uint64_t h = kFnvOffsetBasis;
    for (int i = 0; i < 8; ++i) {
        h ^= (id >> (8 * i)) & 0xFF;
        h *= kFnvPrime;
    }
    return h;
}

struct IdHash {
    size_t operator()(uint64_t id) const { return static_cast<size_t>(hashId(id)); }
};

// Map from record id to something (usually a position in a record vector).
template <class V>
using IdMap = std::unordered_map<uint64_t, V, IdHash>;

// Id -> position index over one record vector (any record type with an `id` field). It is
// built lazily: invalidate() after the vector's length changed by removal, and the next
// lookup rebuilds it. When two records share an id the first one keeps the entry.
template <class Record>
class IdIndex {
public:
    explicit IdIndex(std::vector<Record>& records) : records_(records) {}

    void invalidate() { valid_ = false; }
    bool valid() const { return valid_; }

    // Position of the record with this id, or -1.
    std::ptrdiff_t find(uint64_t id) {
        ensure();
        auto it = map_.find(id);
        return it == map_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }

    // Adds the record, or replaces the one with the same id entirely.
    void upsert(Record&& record) {
        ensure();
        auto [it, inserted] = map_.try_emplace(record.id, records_.size());
        if (inserted) records_.push_back(std::move(record));
        else records_[it->second] = std::move(record);
    }

private:
    void ensure() {
        if (valid_) return;
        map_.clear();
        map_.reserve(2 * records_.size() + 16);
        for (size_t i = 0; i < records_.size(); ++i) map_.try_emplace(records_[i].id, i);
        valid_ = true;
    }

    std::vector<Record>& records_;
    IdMap<size_t> map_;
    bool valid_ = false;
};

}  // namespace quorin
