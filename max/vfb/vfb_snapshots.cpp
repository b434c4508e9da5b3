// The snapshot history, the A/B compare against a snapshot and its wipe.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <mutex>

#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "max/vfb/vfb_state.h"
#include "max/vfb/vfb_window.h"
#include "sdk/ui/window.h"

namespace quorin::max::vfb {

namespace {

// Both limits apply, and the loop in takeVfbSnapshot drops entries until count and bytes fit. At
// 3840 x 2160 the float pixels alone take 132,710,400 bytes, so the 17th snapshot passes the byte
// limit well before the count limit.
constexpr size_t kMaxSnapshots = 24;
constexpr uint64_t kMaxSnapshotBytes = 2147483648ull;  // 2 GiB

uint64_t bytesOf(const VfbSnapshot& snapshot) {
    return uint64_t(snapshot.floats.size()) * sizeof(float) + snapshot.display.size();
}

}  // namespace

// Main thread, because it refills the combo box. Without an image nothing is added and the current
// count is returned.
uint32_t takeVfbSnapshot(const std::wstring& label) {
    VfbState& s = vfbState();
    size_t dropped = 0;
    uint32_t count;
    {
        std::lock_guard lock(s.stateMutex);
        if (!s.image) return uint32_t(s.snapshots.size());
        VfbSnapshot snapshot{label, s.width, s.height, s.image, s.display, s.displayMultiplier, s.displayGeneration};
        if (snapshot.label.empty()) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            snapshot.label = formatWide("%s %u spp %02d:%02d:%02d", s.frame.iprFrame ? "IPR" : "Final", s.frame.samples,
                                        local.tm_hour, local.tm_min, local.tm_sec);
        }
        // The entry refers to the image's own float buffer, so later frames must not write into
        // that buffer while the snapshot holds it.
        s.snapshots.push_back(std::move(snapshot));
        // A buffer two snapshots share counts for each.
        uint64_t total = 0;
        for (const VfbSnapshot& each : s.snapshots) total += bytesOf(each);
        // One entry stays even if it alone exceeds the byte limit. The compare index follows its
        // snapshot as the front is erased: 3 becomes 2, while 0 was the erased entry itself and
        // becomes -1.
        while (s.snapshots.size() > 1 && (s.snapshots.size() > kMaxSnapshots || total > kMaxSnapshotBytes)) {
            total -= bytesOf(s.snapshots.front());
            s.snapshots.erase(s.snapshots.begin());
            ++dropped;
            if (s.compareIndex > 0) --s.compareIndex;
            else if (s.compareIndex == 0) s.compareIndex = -1;
        }
        count = uint32_t(s.snapshots.size());
    }
    // fillSnapshotCombo locks the state mutex itself, so the lock above must have ended by now.
    fillSnapshotCombo();
    recordTrace(dropped ? "vfb: snapshot (oldest dropped: count / 2 GiB cap)" : "vfb: snapshot");
    return count;
}

uint32_t vfbSnapshotCount() {
    VfbState& s = vfbState();
    std::lock_guard lock(s.stateMutex);
    return uint32_t(s.snapshots.size());
}

void fillSnapshotCombo() {
    VfbState& s = vfbState();
    if (!s.snapshotList) return;
    ui::comboReset(s.snapshotList);
    std::vector<std::wstring> labels;
    int32_t selection;
    {
        // The labels are copied out so that the mutex is free again before the combo box is
        // called.
        std::lock_guard lock(s.stateMutex);
        for (const VfbSnapshot& snapshot : s.snapshots) labels.push_back(snapshot.label);
        // The compared snapshot is selected, or the newest one without a compare.
        selection = s.compareIndex >= 0 ? s.compareIndex : int32_t(s.snapshots.size()) - 1;
    }
    if (labels.empty()) {
        ui::comboAdd(s.snapshotList, L"(no snapshots)");
        ui::comboSetSelection(s.snapshotList, 0);
        return;
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string label = toUtf8(labels[i]);
        ui::comboAdd(s.snapshotList, formatWide("%zu: %s", i + 1, label.c_str()));
    }
    ui::comboSetSelection(s.snapshotList, std::max(selection, 0));
}

bool setVfbCompare(int32_t index) {
    VfbState& s = vfbState();
    bool accepted;
    {
        std::lock_guard lock(s.stateMutex);
        // A snapshot whose size differs from the image is refused, and a refusal also ends the
        // compare in force. The placeholder row of an empty history has index 0 and fails the
        // range test here.
        accepted = index < 0 || (size_t(index) < s.snapshots.size() && s.snapshots[size_t(index)].width == s.width &&
                                 s.snapshots[size_t(index)].height == s.height);
        if (!accepted) index = -1;
        s.compareIndex = index;
    }
    if (accepted && index >= 0) refreshSnapshotDisplay(index);
    if (s.compareButton) ui::setCheck(s.compareButton, index >= 0);
    if (s.snapshotList && index >= 0) ui::comboSetSelection(s.snapshotList, index);
    invalidateVfb();
    return accepted;
}

void setVfbWipe(float fraction) {
    // std::clamp would pass a NaN through, so it is replaced before the clamp.
    if (!std::isfinite(fraction)) fraction = 0.5f;
    VfbState& s = vfbState();
    {
        std::lock_guard lock(s.stateMutex);
        s.wipe = std::clamp(fraction, 0.0f, 1.0f);
    }
    invalidateVfb();
}

}  // namespace quorin::max::vfb
