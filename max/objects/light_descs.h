#pragma once

#include "max/objects/plugin_class_desc.h"

namespace quorin::max {

inline constexpr Class_ID kQuorinAreaLightClassId{0x6f1c2a51, 0x3d8b9e21};
inline constexpr Class_ID kQuorinDomeLightClassId{0x6f1c2a52, 0x3d8b9e22};

// The descriptors create their light with its block, unless the host is loading it from a
// scene file (its block then arrives as reference 0).
class AreaLightDesc : public PluginClassDesc {
public:
    AreaLightDesc()
        : PluginClassDesc({L"Quorin Area Light", L"QuorinAreaLight", LIGHT_CLASS_ID, kQuorinAreaLightClassId}) {}
    Animatable* Create(BOOL loading) override;
};

class DomeLightDesc : public PluginClassDesc {
public:
    DomeLightDesc()
        : PluginClassDesc({L"Quorin Dome Light", L"QuorinDomeLight", LIGHT_CLASS_ID, kQuorinDomeLightClassId}) {}
    Animatable* Create(BOOL loading) override;
};

// Defined beside the block descriptions that bind to them (light_params.cpp).
extern AreaLightDesc areaLightDesc;
extern DomeLightDesc domeLightDesc;

}  // namespace quorin::max
