#pragma once

#include "max/objects/plugin_class_desc.h"

namespace quorin::max {

inline constexpr Class_ID kQuorinMaterialClassId{0x6f1c2a50, 0x3d8b9e20};

class QuorinMaterialDesc : public PluginClassDesc {
public:
    QuorinMaterialDesc()
        : PluginClassDesc({L"Quorin Material", L"QuorinMaterial", MATERIAL_CLASS_ID, kQuorinMaterialClassId}) {}
    // The material's objects are not built yet.
    Animatable* Create(BOOL loading) override { return nullptr; }
};

extern QuorinMaterialDesc materialClassDesc;

}  // namespace quorin::max
