#pragma once

// The one entry that turns the host's scene into the scene model, and the pieces every step
// of it shares: the system unit in metres and the host's matrices as scene transforms.

#include <string>

#include "common/scene/scene.h"
#include "max/core/renderer_settings.h"
#include "max/translate/translation_state.h"
#include "sdk/maxsdk/rendering_api.h"

namespace quorin::max {

// Builds `scene` from the host's scene at t. False with `error` set when the scene cannot be
// built (the scene is then partly filled and must not be rendered). A scene that fails
// validation throws validateScene's Error (final frames only: live mode does not validate).
// `state` may be null: a fresh one is used.
bool translateScene(MaxSDK::RenderingAPI::IRenderSessionContext& context, TimeValue t, const RendererSettings& settings,
                    Scene& scene, std::wstring& error, TranslationState* state);

// Frame number, time, camera and job settings only.
bool translateCamera(MaxSDK::RenderingAPI::IRenderSessionContext& context, TimeValue t,
                     const RendererSettings& settings, Scene& scene, std::wstring& error);

// Metres in one system unit; false with `error` set when the host's value is not a positive
// finite number.
bool systemUnitScaleMetres(double& metres, std::wstring& error);

// A host (row-vector) matrix as the scene's row-major 3x4 transform, every element scaled
// from system units to metres.
Transform3x4 toAffine3x4(const Matrix3& m, double metres);

}  // namespace quorin::max
