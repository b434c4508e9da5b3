/*
 * Saves and loads the host's share of a material or map, its name and G-buffer id, as one chunk
 * each. Load takes the chunks in whatever order they come. The rest defines defaulted destructors
 * and a base pixel read that delivers nothing.
 */
#include "sdk/maxsdk/mtl.h"

#include "sdk/maxsdk/bitmap_tex.h"

namespace {
constexpr USHORT kNameChunk = 0x1000;
constexpr USHORT kGBufIdChunk = 0x1001;
}  // namespace

ParamDlg::~ParamDlg() = default;
IMtlParams::~IMtlParams() = default;
ISubMap::~ISubMap() = default;
LightDesc::~LightDesc() = default;
ShadeContext::~ShadeContext() = default;
Bitmap::~Bitmap() = default;
int Bitmap::GetPixels(int, int, int, BMM_Color_fl*) const { return 0; }

IOResult MtlBase::Save(ISave* isave) {
    isave->BeginChunk(kNameChunk);
    isave->WriteWString(name_.c_str());
    isave->EndChunk();
    isave->BeginChunk(kGBufIdChunk);
    isave->WriteValue(uint32_t(gbufId_));
    isave->EndChunk();
    return IO_OK;
}

IOResult MtlBase::Load(ILoad* iload) {
    IOResult result;
    // A chunk with another ID is closed unread. A failed read ends the loading, but only after its
    // chunk is closed.
    while ((result = iload->OpenChunk()) == IO_OK) {
        IOResult read = IO_OK;
        switch (iload->CurChunkID()) {
        case kNameChunk: read = iload->ReadWString(name_); break;
        case kGBufIdChunk: {
            uint32_t id = 0;
            read = iload->ReadValue(id);
            if (read == IO_OK) gbufId_ = id;
            break;
        }
        }
        iload->CloseChunk();
        if (read != IO_OK) return read;
    }
    return result == IO_END ? IO_OK : result;
}
