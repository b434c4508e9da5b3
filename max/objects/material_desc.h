#pragma once

#include "max/objects/plugin_class_desc.h"

namespace quorin::max {

inline constexpr Class_ID kQuorinMaterialClassId{0x6f1c2a50, 0x3d8b9e20};

class QuorinMaterialDesc : public PluginClassDesc {
public:
    QuorinMaterialDesc()
        : PluginClassDesc({L"Quorin Material", L"QuorinMaterial", MATERIAL_CLASS_ID, kQuorinMaterialClassId}) {}
    // A new material; with its block unless the host is loading it from a scene file.
    Animatable* Create(BOOL loading) override;
};

// Defined beside the block description that binds to it (material_params.cpp).
extern QuorinMaterialDesc materialClassDesc;

}  // namespace quorin::max
