/*
 * Gives each object a numeric handle when it is constructed and lists it in a mutex-guarded
 * directory until it is destroyed, so an outdated handle finds null. References count as
 * ownership: ReplaceReference enters the maker in the target's dependents, and the target ends
 * through DeleteThis once that list is empty. Change messages run the other way, from a target to
 * its dependents.
 */
#include "sdk/maxsdk/animatable.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

BaseInterface::~BaseInterface() = default;

namespace {

// Every living object by its handle.
struct HandleDirectory {
    std::mutex mutex;
    std::unordered_map<AnimHandle, Animatable*> objects;
};

HandleDirectory& handleDirectory() {
    static HandleDirectory* directory = new HandleDirectory;  // outlives every static object
    return *directory;
}

}  // namespace

Animatable::Animatable() {
    // Counting starts at 1 because 0 is the handle of a null pointer; the atomic step gives
    // objects built on different threads different handles.
    static std::atomic<AnimHandle> next{1};
    handle_ = next.fetch_add(1);
    HandleDirectory& directory = handleDirectory();
    std::lock_guard lock(directory.mutex);
    directory.objects[handle_] = this;
}

Animatable::~Animatable() {
    HandleDirectory& directory = handleDirectory();
    std::lock_guard lock(directory.mutex);
    directory.objects.erase(handle_);
}

Animatable* Animatable::GetAnimByHandle(AnimHandle handle) {
    HandleDirectory& directory = handleDirectory();
    std::lock_guard lock(directory.mutex);
    const auto found = directory.objects.find(handle);
    return found == directory.objects.end() ? nullptr : found->second;
}

void Animatable::GetClassName(MSTR& name, bool) const { name.clear(); }

void Animatable::DeleteThis() { delete this; }

namespace {

// Forgets that `maker` refers to `target`; the target goes when nobody refers to it any more.
void release(ReferenceTarget* target, ReferenceMaker* maker, std::vector<ReferenceMaker*>& dependents) {
    // The list has one entry per reference, and one call removes one entry: a maker that refers to
    // the target twice must let go twice before the target can end.
    const auto at = std::find(dependents.begin(), dependents.end(), maker);
    if (at != dependents.end()) dependents.erase(at);
    if (dependents.empty()) target->DeleteThis();
}

}  // namespace

void ReferenceMaker::ReplaceReference(int which, ReferenceTarget* target) {
    ReferenceTarget* old = GetReference(which);
    if (old == target) return;
    // Entered before SetReference, so the target already counts this maker when it is stored; the
    // entry is taken back below if the maker kept something else.
    if (target) target->dependents_.push_back(this);
    SetReference(which, target);
    // The maker may refuse a target of the wrong kind (and store nothing instead).
    ReferenceTarget* const now = GetReference(which);
    if (target && now != target) release(target, this, target->dependents_);
    // Comes after SetReference because it may delete the old target, which the maker must no
    // longer point to by then.
    if (old && now != old) release(old, this, old->dependents_);
}

void ReferenceMaker::DeleteAllRefs() {
    for (int i = 0; i < NumRefs(); ++i) ReplaceReference(i, nullptr);
}

void ReferenceMaker::DeleteThis() {
    // Has to run before the delete: in the base destructors the derived class's GetReference and
    // SetReference can no longer be reached.
    DeleteAllRefs();
    delete this;
}

ReferenceTarget::~ReferenceTarget() = default;

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partId, RefMessage message,
                                            BOOL propagate) {
    // A dependent may change the list while it is told.
    const std::vector<ReferenceMaker*> dependents = dependents_;
    for (ReferenceMaker* dependent : dependents) {
        // Dependents receive the part by reference, so a fresh copy keeps one dependent's change
        // from reaching the next.
        PartID part = partId;
        dependent->NotifyRefChanged(changeInt, this, part, message, propagate);
    }
    return REF_SUCCEED;
}

void ReferenceTarget::DeleteMe() {
    NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED);
    dependents_.clear();
    DeleteThis();
}

ReferenceTarget* RemapDir::CloneRef(ReferenceTarget* from) {
    if (!from) return nullptr;
    const auto found = clones_.find(from);
    if (found != clones_.end()) return found->second;
    ReferenceTarget* clone = from->Clone(*this);
    // A null result is recorded too, so later references to the same target get null without a
    // second Clone call.
    clones_[from] = clone;
    return clone;
}
