#pragma once

// The host's colour pipeline: the colour management that turns physical quantities into the
// rendering space's colours.

#include "platform/maxsdk/max_types.h"

class IColorPipelineMgr {
public:
    virtual ~IColorPipelineMgr();
    // The colour of a black body at that temperature in kelvin, in the rendering space.
    virtual Color ColorFromTemperature(float kelvin) = 0;
    // The host's colour pipeline; null when it has none.
    static IColorPipelineMgr* GetInstance();
};
