/*
 * Lights a point from one direction and keeps a one-colour map in the scene file as two chunks,
 * one for the base class's data and one for the colour. Load goes by chunk ID, so the chunks may
 * come in either order and an unknown one is passed over. A clone takes the colour and validity
 * but starts its own update count.
 */
#include "standin/maxhost/fake_shading.h"

namespace quorin::maxhost {

namespace {
constexpr USHORT kBaseChunk = 0x4000;
constexpr USHORT kColourChunk = 0x0100;
}  // namespace

BOOL FakeDirectionalLight::Illuminate(ShadeContext&, const Point3& normal, Color& color, Point3& dir, float& dotNL,
                                      float& diffuseCoef) {
    dir = Normalize(direction_);
    dotNL = DotProd(normal, dir);
    // Light along or from behind the surface adds nothing; color and diffuseCoef then keep the
    // caller's values.
    if (dotNL <= 0.0f) return FALSE;
    color = colour_;
    diffuseCoef = dotNL;
    return TRUE;
}

IOResult FakeColorMap::Save(ISave* isave) {
    isave->BeginChunk(kBaseChunk);
    const IOResult result = MtlBase::Save(isave);
    isave->EndChunk();
    isave->BeginChunk(kColourChunk);
    isave->WriteValue(colour);
    isave->EndChunk();
    return result;
}

IOResult FakeColorMap::Load(ILoad* iload) {
    IOResult result;
    while ((result = iload->OpenChunk()) == IO_OK) {
        IOResult read = IO_OK;
        if (iload->CurChunkID() == kBaseChunk) read = MtlBase::Load(iload);
        else if (iload->CurChunkID() == kColourChunk) read = iload->ReadValue(colour);
        if (read != IO_OK) return read;
        iload->CloseChunk();
    }
    return result == IO_END ? IO_OK : result;
}

ReferenceTarget* FakeColorMap::Clone(RemapDir& remap) {
    auto* clone = new FakeColorMap();
    clone->CopyMtlBaseMembers(*this);
    clone->colour = colour;
    clone->validity = validity;
    BaseClone(this, clone, remap);
    return clone;
}

FakeColorMapDesc& fakeColorMapDesc() {
    static FakeColorMapDesc desc;
    return desc;
}

}  // namespace quorin::maxhost
