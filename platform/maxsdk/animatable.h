#pragma once

// Animatables and the reference system: what the host knows of every plug-in object. A
// reference target is kept alive by the references its makers hold on it and deleted when
// the last one lets go.

#include <cstdint>
#include <vector>

#include "platform/maxsdk/max_types.h"

// An animatable's identity for the host's lifetime; never given to another.
using AnimHandle = uint64_t;

class IParamBlock2;
class ReferenceTarget;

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

    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int i) { return nullptr; }
    virtual IParamBlock2* GetParamBlockByID(BlockID id) { return nullptr; }

    // The interface published under `id`; null when the object publishes none.
    virtual BaseInterface* GetInterface(Interface_ID id) { return nullptr; }

    // Ends the object; the host calls this instead of deleting it.
    virtual void DeleteThis();

    // The object's handle; 0 for null.
    static AnimHandle GetHandleByAnim(Animatable* anim) { return anim ? anim->handle_ : 0; }

protected:
    virtual ~Animatable();

private:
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

protected:
    // Stores a reference; called by ReplaceReference only.
    virtual void SetReference(int i, ReferenceTarget* target) {}
};

class ReferenceTarget : public ReferenceMaker {
public:
    // The makers whose references point here.
    const std::vector<ReferenceMaker*>& Dependents() const { return dependents_; }

protected:
    ~ReferenceTarget() override;

private:
    friend class ReferenceMaker;
    std::vector<ReferenceMaker*> dependents_;
};
