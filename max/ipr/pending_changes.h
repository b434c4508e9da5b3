#pragma once

// The changes of an interactive session's live scene that the render server has not received:
// per record kind the changed and the removed ids, and three flags.

#include <array>
#include <cstdint>
#include <set>

namespace quorin::max::ipr {

enum class RecordKind : int { Mesh = 0, Instance = 1, Material = 2, Texture = 3, Light = 4 };
inline constexpr int kRecordKinds = 5;

struct PendingChanges {
    std::array<std::set<uint64_t>, kRecordKinds> changed;
    std::array<std::set<uint64_t>, kRecordKinds> removed;
    bool environmentChanged = false;
    bool colourChanged = false;
    bool jobChanged = false;

    // An id is never both changed and removed: marking it one way unmarks it the other.
    void markChanged(RecordKind kind, uint64_t id) {
        changed[size_t(kind)].insert(id);
        removed[size_t(kind)].erase(id);
    }
    void markRemoved(RecordKind kind, uint64_t id) {
        removed[size_t(kind)].insert(id);
        changed[size_t(kind)].erase(id);
    }
    // Nothing of the scene stream differs (jobChanged is judged on its own).
    bool empty() const {
        for (int k = 0; k < kRecordKinds; ++k)
            if (!changed[size_t(k)].empty() || !removed[size_t(k)].empty()) return false;
        return !environmentChanged && !colourChanged;
    }
    // Forgets the scene-stream changes (they were sent); jobChanged keeps its value.
    void clearSceneChanges() {
        const bool job = jobChanged;
        *this = PendingChanges();
        jobChanged = job;
    }
};

}  // namespace quorin::max::ipr
