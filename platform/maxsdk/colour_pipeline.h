#pragma once

// The host's colour pipeline: the colour management that turns physical quantities into the
// rendering space's colours.

#include "platform/maxsdk/max_types.h"

namespace MaxSDK::ColorManagement {

class IColorPipelineMgr {
public:
    virtual ~IColorPipelineMgr();
    // Null before the host is up.
    static IColorPipelineMgr* GetInstance();

    // The colour of a black body at that temperature in kelvin, in the rendering space.
    virtual Color ColorFromTemperature(float kelvin) = 0;
};

}  // namespace MaxSDK::ColorManagement
