#pragma once

// What the tests of the material and the lights share: a host that knows the plug-in's classes
// (and a colour map to put into slots), objects the test owns, and the host's save and load.

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "max/objects/area_light.h"
#include "max/objects/dome_light.h"
#include "max/objects/light_descs.h"
#include "max/objects/material_desc.h"
#include "max/objects/quorin_material.h"
#include "standin/maxhost/fake_host.h"
#include "standin/maxhost/fake_shading.h"
#include "standin/maxhost/object_store.h"

namespace quorin::max::testing {

// A reference the test holds on a host object, as the host's scene holds one: the object lives
// while anyone refers to it.
template <typename T>
class Owned {
public:
    Owned() = default;
    explicit Owned(T* object) {
        if (!object) return;
        holder_ = new Holder();
        holder_->ReplaceReference(0, object);
    }
    Owned(Owned&& other) noexcept : holder_(std::exchange(other.holder_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        reset();
        holder_ = std::exchange(other.holder_, nullptr);
        return *this;
    }
    ~Owned() { reset(); }

    T* get() const { return holder_ ? dynamic_cast<T*>(holder_->target) : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    friend bool operator==(const Owned& owned, std::nullptr_t) { return owned.get() == nullptr; }
    void reset() {
        if (holder_) std::exchange(holder_, nullptr)->DeleteThis();
    }

private:
    class Holder final : public ReferenceMaker {
    public:
        int NumRefs() override { return 1; }
        ReferenceTarget* GetReference(int i) override { return i == 0 ? target : nullptr; }
        RefResult NotifyRefChanged(const Interval&, ReferenceTarget* from, PartID&, RefMessage message, BOOL) override {
            if (message == REFMSG_TARGET_DELETED && from == target) target = nullptr;
            return REF_SUCCEED;
        }
        ReferenceTarget* target = nullptr;

    protected:
        void SetReference(int i, ReferenceTarget* t) override {
            if (i == 0) target = t;
        }
    };
    Holder* holder_ = nullptr;
};

template <typename T>
Owned<T> create(ClassDesc& desc, BOOL loading = FALSE) {
    return Owned<T>(dynamic_cast<T*>(desc.Create(loading)));
}

class PluginObjectsTest : public ::testing::Test {
protected:
    PluginObjectsTest() {
        host.registerClass(&materialClassDesc);
        host.registerClass(&areaLightDesc);
        host.registerClass(&domeLightDesc);
        host.registerClass(&maxhost::fakeColorMapDesc());
    }

    // The object as the host saves it into a scene file and reads it back.
    template <typename T>
    Owned<T> savedAndLoaded(T& object) {
        const std::vector<uint8_t> bytes = maxhost::saveObject(object);
        return Owned<T>(dynamic_cast<T*>(maxhost::loadObject(bytes.data(), bytes.size(), host)));
    }

    maxhost::FakeHost host;
};

}  // namespace quorin::max::testing
