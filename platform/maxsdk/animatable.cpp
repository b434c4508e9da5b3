/*
 * Gives every animatable a unique handle and keeps targets alive by the list of makers that refer
 * to them.
 */
#include "platform/maxsdk/animatable.h"

#include <algorithm>
#include <atomic>

BaseInterface::~BaseInterface() = default;

Animatable::Animatable() {
    static std::atomic<AnimHandle> next{1};
    handle_ = next.fetch_add(1);
}

Animatable::~Animatable() = default;

void Animatable::GetClassName(MSTR& name, bool) const { name.clear(); }

void Animatable::DeleteThis() { delete this; }

void ReferenceMaker::ReplaceReference(int which, ReferenceTarget* target) {
    ReferenceTarget* old = GetReference(which);
    if (old == target) return;
    if (target) target->dependents_.push_back(this);
    // The slot is rewritten before the old target is released, so it does not point at a deleted
    // object while that target's DeleteThis runs.
    SetReference(which, target);
    if (old) {
        auto& dependents = old->dependents_;
        const auto at = std::find(dependents.begin(), dependents.end(), this);
        // Takes out a single entry, because a maker holding several references to this target is
        // listed once for each.
        if (at != dependents.end()) dependents.erase(at);
        if (dependents.empty()) old->DeleteThis();
    }
}

void ReferenceMaker::DeleteAllRefs() {
    for (int i = 0; i < NumRefs(); ++i) ReplaceReference(i, nullptr);
}

void ReferenceMaker::DeleteThis() {
    DeleteAllRefs();
    delete this;
}

ReferenceTarget::~ReferenceTarget() = default;
