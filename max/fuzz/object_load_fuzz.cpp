// Scene-file chunks of the plug-in's material and lights from anywhere: the host loads an object
// or refuses the bytes with an Error, and whatever loads can be drawn, shaded and saved again.
#include <cstddef>
#include <cstdint>

#include "common/error.h"
#include "common/testing/fuzz_outcome.h"
#include "max/objects/light_descs.h"
#include "max/objects/material_desc.h"
#include "max/objects/quorin_material.h"
#include "max/render/material_preview.h"
#include "standin/maxhost/fake_scene.h"
#include "standin/maxhost/fake_shading.h"
#include "standin/maxhost/fake_viewport.h"
#include "standin/maxhost/object_store.h"

using namespace quorin;
using namespace quorin::maxhost;

namespace {

void exercise(ReferenceTarget& object) {
    if (auto* material = dynamic_cast<Mtl*>(&object)) {
        Interval valid = FOREVER;
        material->Update(0, valid);
        FakeShadeContext sc;
        material->Shade(sc);
        material->GetXParency();
        max::renderMaterialPreview(material, 0, 3, 2);
    }
    if (auto* light = dynamic_cast<LightObject*>(&object)) {
        LightState state;
        Interval valid = FOREVER;
        light->EvalLightState(0, valid, &state);
        FakeNode* node = new FakeNode(0, L"");
        node->setObject(light);
        FakeViewport viewport;
        light->Display(0, node, &viewport, 0);
        IPoint2 mouse{400, 300};
        light->HitTest(0, node, POINT_RGN, TRUE, 0, &mouse, &viewport);
        Box3 box;
        light->GetWorldBoundBox(0, node, &viewport, box);
        node->setObject(nullptr);  // the object stays: the caller refers to it too
        node->DeleteThis();
    }
    saveObject(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeHost host;
    host.registerClass(&max::materialClassDesc);
    host.registerClass(&max::areaLightDesc);
    host.registerClass(&max::domeLightDesc);
    host.registerClass(&fakeColorMapDesc());
    try {
        ReferenceTarget* object = loadObject(data, size, host);
        host.scene().addObject("loaded", object);
        exercise(*object);
    } catch (const Error&) {
        quorin::testing::noteFuzzInputRejected();
    }
    return 0;
}
