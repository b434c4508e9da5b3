#pragma once

// Animatables and the reference system: what the host knows of every plug-in object. A
// reference target is kept alive by the references its makers hold on it and deleted when
// the last one lets go. Targets tell their dependents of changes through messages.

#include <cstdint>
#include <map>
#include <vector>

#include "sdk/maxsdk/chunk_io.h"
#include "sdk/maxsdk/max_types.h"

// An animatable's identity for the host's lifetime; never given to another.
using AnimHandle = uint64_t;

class IParamBlock2;
class ReferenceTarget;
class RemapDir;

// Flags of an animatable (SetAFlag and friends).
inline constexpr DWORD A_OBJ_CREATING = 0x20;  // the object is being created in the viewports

// Messages a target sends its dependents.
using RefMessage = unsigned int;
inline constexpr RefMessage REFMSG_TARGET_DELETED = 0x20;
inline constexpr RefMessage REFMSG_CHANGE = 0x50;

// Which parts of an object a change concerns.
using PartID = ULONG;
inline constexpr PartID PART_ALL = 0xffffffff;

enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1, REF_DONTCARE = 2, REF_STOP = 3 };

// An interface an object publishes under an Interface_ID, for callers that know its id.
class BaseInterface {
public:
    virtual ~BaseInterface();
    virtual Interface_ID GetID() = 0;
};

class Animatable {
public:
    Animatable();
    Animatable(const Animatable&) = delete;
    Animatable& operator=(const Animatable&) = delete;

    virtual Class_ID ClassID() { return Class_ID(); }
    virtual SClass_ID SuperClassID() { return 0; }
    virtual void GetClassName(MSTR& name, bool localized = true) const;

    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int i) { return nullptr; }
    virtual MSTR SubAnimName(int i, bool localized = true) { return MSTR(); }

    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int i) { return nullptr; }
    virtual IParamBlock2* GetParamBlockByID(BlockID id) { return nullptr; }

    void SetAFlag(DWORD mask) { flags_ |= mask; }
    void ClearAFlag(DWORD mask) { flags_ &= ~mask; }
    bool TestAFlag(DWORD mask) const { return (flags_ & mask) != 0; }

    // The interface published under `id`; null when the object publishes none.
    virtual BaseInterface* GetInterface(Interface_ID id) { return nullptr; }

    // Ends the object; the host calls this instead of deleting it.
    virtual void DeleteThis();

    // The object's handle; 0 for null.
    static AnimHandle GetHandleByAnim(Animatable* anim) { return anim ? anim->handle_ : 0; }
    // The living object with that handle; null when there is none (any more).
    static Animatable* GetAnimByHandle(AnimHandle handle);

protected:
    virtual ~Animatable();

private:
    DWORD flags_ = 0;
    AnimHandle handle_;
};

class ReferenceMaker : public Animatable {
public:
    virtual int NumRefs() { return 0; }
    virtual ReferenceTarget* GetReference(int i) { return nullptr; }

    // Points reference `which` at `target` (or at nothing): the maker becomes a dependent of
    // the new target and stops being one of the old, which is deleted when nobody refers to
    // it any more.
    void ReplaceReference(int which, ReferenceTarget* target);
    // Lets go of every reference.
    void DeleteAllRefs();

    // Lets go of every reference, then deletes the object.
    void DeleteThis() override;

    // A target this maker refers to sent `message`.
    virtual RefResult NotifyRefChanged(const Interval& changeInt, ReferenceTarget* target, PartID& partId,
                                       RefMessage message, BOOL propagate) {
        return REF_DONTCARE;
    }

    // The object's own data in a scene file (its references are saved by the host).
    virtual IOResult Save(ISave* isave) { return IO_OK; }
    virtual IOResult Load(ILoad* iload) { return IO_OK; }

protected:
    // Stores a reference; called by ReplaceReference only.
    virtual void SetReference(int i, ReferenceTarget* target) {}
};

class ReferenceTarget : public ReferenceMaker {
public:
    // The makers whose references point here.
    const std::vector<ReferenceMaker*>& Dependents() const { return dependents_; }

    // Sends the message to every dependent.
    RefResult NotifyDependents(const Interval& changeInt, PartID partId, RefMessage message, BOOL propagate = TRUE);
    // Deletes the target while others may still refer to it: each dependent is told
    // (REFMSG_TARGET_DELETED) and must forget it.
    void DeleteMe();

    // A copy of the object; the references it copies go through the remap.
    virtual ReferenceTarget* Clone(RemapDir& remap) { return nullptr; }
    // The host's part of a clone, after the plug-in's.
    virtual void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap) {}

protected:
    ~ReferenceTarget() override;

private:
    friend class ReferenceMaker;
    std::vector<ReferenceMaker*> dependents_;
};

// The host's bookkeeping of one clone operation: each target is cloned once, however many
// references lead to it.
class RemapDir {
public:
    // The clone of `from` (null for null).
    ReferenceTarget* CloneRef(ReferenceTarget* from);

private:
    std::map<ReferenceTarget*, ReferenceTarget*> clones_;
};
