#pragma once

#include "max/objects/plugin_class_desc.h"

namespace quorin::max {

inline constexpr Class_ID kQuorinAreaLightClassId{0x6f1c2a51, 0x3d8b9e21};
inline constexpr Class_ID kQuorinDomeLightClassId{0x6f1c2a52, 0x3d8b9e22};

class AreaLightDesc : public PluginClassDesc {
public:
    AreaLightDesc() : PluginClassDesc({L"Quorin Area Light", L"QuorinAreaLight", LIGHT_CLASS_ID, kQuorinAreaLightClassId}) {}
    // The light's objects are not built yet.
    Animatable* Create(BOOL loading) override { return nullptr; }
};

class DomeLightDesc : public PluginClassDesc {
public:
    DomeLightDesc() : PluginClassDesc({L"Quorin Dome Light", L"QuorinDomeLight", LIGHT_CLASS_ID, kQuorinDomeLightClassId}) {}
    // The light's objects are not built yet.
    Animatable* Create(BOOL loading) override { return nullptr; }
};

extern AreaLightDesc areaLightDesc;
extern DomeLightDesc domeLightDesc;

}  // namespace quorin::max
