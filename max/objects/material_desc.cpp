/*
 * Defines the material's class descriptor as a global built at load.
 */
#include "max/objects/material_desc.h"

namespace quorin::max {

QuorinMaterialDesc materialClassDesc;

}  // namespace quorin::max
