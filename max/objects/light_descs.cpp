/*
 * Defines the descriptor objects of the area and dome lights.
 */
#include "max/objects/light_descs.h"

namespace quorin::max {

AreaLightDesc areaLightDesc;
DomeLightDesc domeLightDesc;

}  // namespace quorin::max
