#pragma once

// A stand-in node outside any scene (the material editor's sample object, an object being
// created or drawn on its own): the transform, state and wire colour it was given, and
// references to its object and material.

#include <string>

#include "platform/maxsdk/mtl.h"
#include "platform/maxsdk/inode.h"
#include "platform/maxsdk/object.h"

namespace quorin::maxhost {

class StandaloneNode final : public INode {
public:
    explicit StandaloneNode(std::wstring name = L"") : name_(std::move(name)) {}

    const MCHAR* GetName() override { return name_.c_str(); }
    Matrix3 GetObjectTM(TimeValue, Interval* valid = nullptr) override { return transform; }
    int Selected() override { return selected; }
    int IsFrozen() override { return frozen; }
    DWORD GetWireColor() override { return wireColor; }
    Object* GetObjectRef() override { return object_; }
    Mtl* GetMtl() override { return material_; }

    // The node refers to its object and material.
    void setObject(Object* object) { ReplaceReference(0, object); }
    void setMaterial(Mtl* material) { ReplaceReference(1, material); }

    int NumRefs() override { return 2; }
    ReferenceTarget* GetReference(int i) override {
        return i == 0 ? static_cast<ReferenceTarget*>(object_) : i == 1 ? material_ : nullptr;
    }

    Matrix3 transform;
    bool selected = false;
    bool frozen = false;
    DWORD wireColor = 0;

protected:
    void SetReference(int i, ReferenceTarget* target) override {
        if (i == 0) object_ = dynamic_cast<Object*>(target);
        if (i == 1) material_ = dynamic_cast<Mtl*>(target);
    }

private:
    std::wstring name_;
    Object* object_ = nullptr;
    Mtl* material_ = nullptr;
};

}  // namespace quorin::maxhost
