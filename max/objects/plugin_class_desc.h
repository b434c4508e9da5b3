#pragma once

#include "sdk/maxsdk/class_desc.h"

namespace quorin::max {

// What the descriptors of the plug-in's material and light classes share: public, in the
// category "Quorin", one name for every language, the plug-in's module.
class PluginClassDesc : public ClassDesc2 {
public:
    struct Identity {
        const MCHAR* className;
        const MCHAR* internalName;
        SClass_ID superClassId;
        Class_ID classId;
    };
    explicit PluginClassDesc(const Identity& identity) : identity_(identity) {}

    int IsPublic() override { return TRUE; }
    const MCHAR* ClassName() override { return identity_.className; }
    const MCHAR* NonLocalizedClassName() override { return identity_.className; }
    const MCHAR* InternalName() override { return identity_.internalName; }
    const MCHAR* Category() override { return L"Quorin"; }
    SClass_ID SuperClassID() override { return identity_.superClassId; }
    Class_ID ClassID() override { return identity_.classId; }
    HINSTANCE HInstance() override;
    int InitialRollupPageState() override { return 0x7fffffff; }

private:
    Identity identity_;
};

}  // namespace quorin::max
