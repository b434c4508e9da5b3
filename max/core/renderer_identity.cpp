/*
 * A run-time cross-cast finds the settings interface, which Renderer itself does not know about.
 */
#include "max/core/renderer_identity.h"

#include "sdk/maxsdk/renderer.h"

namespace quorin::max {

const RendererSettingsSource* quorinSettingsOf(Renderer* renderer) {
    return dynamic_cast<const RendererSettingsSource*>(renderer);
}

}  // namespace quorin::max
