/*
 * Writes the window's picture to disk, either the float image as EXR, tagged with the
 * chromaticities of the host's rendering colour space, or the 8-bit display image as PNG. The
 * dialog proposes a folder, settles the file name and hands it to saveVfbImage, which chooses the
 * format by the extension. A second route, saveVfbDisplay, saves the picture as composed on
 * screen, with the comparison's wipe. Both PNG routes meet in writeDisplayPng. The state lock is
 * taken here only to copy fields and buffer references, never across a file write.
 */
#include "max/vfb/vfb_save.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <filesystem>
#include <mutex>

#include "common/output_file.h"
#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "max/vfb/vfb_state.h"
#include "max/vfb/vfb_window.h"
#include "platform/file_status.h"
#include "render/image/image_writers.h"
#include "sdk/maxsdk/colour_pipeline.h"
#include "sdk/maxsdk/core_interface.h"
#include "sdk/ui/dialogs.h"

namespace quorin::max::vfb {

namespace {

namespace fs = std::filesystem;
using namespace MaxSDK::ColorManagement;

// Each row holds x, y pairs for red, green, blue and white. The two ACEScg rows are not
// interchangeable: kAcescgBuiltIn serves when there is no usable OCIO config, kAcescgKnown when
// there is one but measuring failed, and the latter has the same white as the other rows.
constexpr Chromaticities kRec709{0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};
constexpr Chromaticities kAcescgBuiltIn{0.713f, 0.293f, 0.165f, 0.83f, 0.128f, 0.044f, 0.32168f, 0.33767f};
constexpr Chromaticities kAcescgKnown{0.7132f, 0.2927f, 0.1595f, 0.8388f, 0.1287f, 0.0439f, 0.3127f, 0.329f};
constexpr Chromaticities kRec2020{0.708f, 0.292f, 0.17f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.329f};
constexpr Chromaticities kP3D65{0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f};

// The host's code for 32-bit float channels.
constexpr int kFloat32 = 3;
// The host's path-configuration folder the dialog falls back to.
constexpr int kImagesFolder = 21;

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

// Only the text is lowered, so the suffix must be passed in lower case: "Shot.PNG" matches ".png",
// but nothing matches ".PNG".
bool endsWithNoCase(const std::wstring& text, const std::wstring& suffix) {
    return text.size() >= suffix.size() && lowered(text.substr(text.size() - suffix.size())) == suffix;
}

// The text before the last "\" or "/"; empty when there is none.
std::wstring folderPart(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool isExistingFolder(const std::wstring& folder) {
    std::error_code error;
    // The error_code form does not throw; a path that cannot be queried simply counts as no
    // folder.
    return !folder.empty() && fs::is_directory(toUtf8(folder), error);
}

// A file the user marked read-only (no write permission for anyone, or none for us) is not
// replaced, as the desktop refuses to replace a file with the read-only attribute.
bool isReadOnlyFile(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing file, or one whose status cannot be read, is not called read-only; the writer then
    // tries and gives its own reason.
    if (error || !fs::exists(status)) return false;
    constexpr fs::perms anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return (status.permissions() & anyWrite) == fs::perms::none || !os::mayAccess(path, os::FileAccess::Write);
}

enum class Primaries { None, Acescg, Rec2020, P3D65, Rec709 };

// Looks for fragments in the name, and the first match wins, so the order of the tests matters.
// "ACES - ACEScg" gives Acescg; P3 needs both "p3" and "d65", so "DCI-P3" gives None. Only the
// primaries are judged: an sRGB name gives Rec709 whatever its transfer curve.
Primaries primariesNamed(const std::wstring& name) {
    const std::wstring lower = lowered(name);
    if (lower.find(L"acescg") != std::wstring::npos) return Primaries::Acescg;
    if (lower.find(L"2020") != std::wstring::npos) return Primaries::Rec2020;
    if (lower.find(L"p3") != std::wstring::npos && lower.find(L"d65") != std::wstring::npos) return Primaries::P3D65;
    if (lower.find(L"709") != std::wstring::npos || lower.find(L"srgb") != std::wstring::npos) return Primaries::Rec709;
    return Primaries::None;
}

// ConvertPixels writes three floats starting at x, so this must stay exactly three floats in the
// order x, y, z.
struct Xyz {
    float x = 0, y = 0, z = 0;
};

// x, y of an XYZ colour; 0, 0 when X + Y + Z is 0.
std::pair<float, float> chromaticityOf(const Xyz& c) {
    // Z need not be kept, as the three shares add up to 1. Red at 0.4124, 0.2126, 0.0193 sums to
    // 0.6443 and gives about 0.64, 0.33, the red of kRec709.
    const float sum = c.x + c.y + c.z;
    return sum == 0 ? std::make_pair(0.0f, 0.0f) : std::make_pair(c.x / sum, c.y / sum);
}

// The chromaticities measured through the host's conversion to XYZ, when it is linear.
std::optional<Chromaticities> measuredChromaticities(IColorPipelineMgr& manager, const std::wstring& space) {
    std::unique_ptr<IColorConverter> converter =
        manager.CreateColorConverter(space.c_str(), L"cie_xyz_d65_interchange");
    const IColorConversion* conversion = converter ? converter->GetConversion(kFloat32, kFloat32, nullptr) : nullptr;
    // No converter or no float conversion means nothing can be measured; the caller then falls
    // back to the space's name.
    if (!conversion) return std::nullopt;
    // The three primaries, white, and half red for the linearity test.
    const float inputs[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.5f, 0, 0}};
    Xyz out[5];
    for (int i = 0; i < 5; ++i) conversion->ConvertPixels(inputs[i], &out[i].x, 1);
    const Xyz &r = out[0], &g = out[1], &b = out[2], &w = out[3], &h = out[4];
    // Red, green and blue must add up to white, within a tolerance that grows with white's size.
    const bool additive =
        std::abs(r.x + g.x + b.x - w.x) + std::abs(r.y + g.y + b.y - w.y) + std::abs(r.z + g.z + b.z - w.z) <=
        0.001f * (1 + std::abs(w.x) + std::abs(w.y) + std::abs(w.z));
    // The sum test alone would pass a plain power curve, since that leaves 0 and 1 unchanged. Half
    // red exposes it: with an exponent of 2.2, 0.5 becomes about 0.218, and twice that is 0.44 of
    // red instead of all of it.
    const bool linear = std::abs(2 * h.x - r.x) + std::abs(2 * h.y - r.y) + std::abs(2 * h.z - r.z) <=
                        0.001f * (1 + std::abs(r.x) + std::abs(r.y) + std::abs(r.z));
    if (!additive || !linear) return std::nullopt;
    Chromaticities c;
    std::tie(c.redX, c.redY) = chromaticityOf(r);
    std::tie(c.greenX, c.greenY) = chromaticityOf(g);
    std::tie(c.blueX, c.blueY) = chromaticityOf(b);
    std::tie(c.whiteX, c.whiteY) = chromaticityOf(w);
    return c;
}

}  // namespace

// The trace is written first, so the warning is kept even when the host has no log to offer. The
// text goes in as an argument of the format, so a percent sign in a colour space name is printed
// as it stands.
void vfbWarning(const std::wstring& text) {
    recordTrace("vfb: warning: " + toUtf8(text));
    Interface* core = GetCOREInterface();
    if (LogSys* log = core ? core->Log() : nullptr)
        log->LogEntry(SYSLOG_WARN, NO_DIALOG, kVfbCaption, L"Quorin VFB: %ls", text.c_str());
}

// Tries the most exact source first: measuring through the host's OCIO config, then the primaries
// known by name, then the built-in pair. On false, chromaticities is left untouched, but name
// still holds the space's name and a warning has been logged.
bool exrChromaticities(Chromaticities& chromaticities, std::string& name) {
    IColorPipelineMgr* manager = IColorPipelineMgr::GetInstance();
    const IPipelineConfiguration* settings = manager ? manager->GetCurrentConfiguration() : nullptr;
    // Without colour management there is no rendering space to ask about, so linear Rec.709 is
    // assumed and this counts as success.
    if (!settings || !settings->IsColorManaged()) {
        chromaticities = kRec709;
        name = "linear Rec.709 (Max colour management off / gamma mode)";
        return true;
    }
    const std::wstring space = settings->GetRenderingColorSpaceName();
    const Primaries known = primariesNamed(space);
    name = toUtf8(space);
    const std::wstring configPath = settings->GetOCIOConfigPath();
    std::error_code error;
    // The config file must exist on disk, not just be named in the settings, and the space must
    // have a name; otherwise only the built-in spaces below are accepted.
    const bool usableConfig = !configPath.empty() && !space.empty() && fs::exists(toUtf8(configPath), error);
    if (usableConfig) {
        if (const std::optional<Chromaticities> measured = measuredChromaticities(*manager, space)) {
            chromaticities = *measured;
            return true;
        }
        switch (known) {
        case Primaries::Acescg: chromaticities = kAcescgKnown; break;
        case Primaries::Rec2020: chromaticities = kRec2020; break;
        case Primaries::P3D65: chromaticities = kP3D65; break;
        case Primaries::Rec709: chromaticities = kRec709; break;
        case Primaries::None:
            vfbWarning(L"cannot derive the chromaticities of the rendering colour space '" + space +
                       L"': the EXR is written without them.");
            return false;
        }
        name += " (known primaries)";
        return true;
    }
    // With no usable config just ACEScg and Rec.709 are recognised; Rec.2020 and P3-D65 names end
    // in the warning below.
    if (known == Primaries::Acescg) {
        chromaticities = kAcescgBuiltIn;
        name += " (built-in ACEScg)";
        return true;
    }
    if (known == Primaries::Rec709) {
        chromaticities = kRec709;
        name += " (built-in linear Rec.709)";
        return true;
    }
    vfbWarning(L"the rendering colour space '" + space +
               L"' has no OCIO config file: the EXR is written without chromaticities.");
    return false;
}

// Expects exactly four bytes a pixel and drops the alpha. Every row of the raw data starts with
// its filter byte: a 2 x 2 image has a stride of 2 * 3 + 1 = 7 and 14 bytes in all.
bool writeDisplayPng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    if (rgba.size() != size_t(width) * height * 4) return false;
    const size_t stride = size_t(width) * 3 + 1;
    std::vector<uint8_t> raw(stride * height);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = &raw[y * stride];
        *out++ = 0;  // filter: none
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            *out++ = p[0];
            *out++ = p[1];
            *out++ = p[2];
        }
    }
    return writePngFile(path, width, height, raw);
}

// Saves the live image only, without the wipe of a comparison. The extension is checked first, so
// a wrong name is refused before any other work.
bool saveVfbImage(const std::wstring& path, std::wstring& error) {
    const bool png = endsWithNoCase(path, L".png");
    if (!png && !endsWithNoCase(path, L".exr")) {
        error = L"use a .exr (scene-referred) or .png (display-referred) file name";
        return false;
    }
    Chromaticities chromaticities;
    std::string colourSpace;
    // The && keeps a PNG save from asking for chromaticities, and so from logging warnings that
    // matter only to an EXR.
    const bool haveChromaticities = !png && exrChromaticities(chromaticities, colourSpace);

    const auto [image, display, width, height] = currentVfbImages();
    if (!image || !display) {
        error = L"the VFB has no image";
        return false;
    }
    const std::string target = toUtf8(path);
    bool written = false;
    // Stands as the reason only when the write is skipped; after an attempt the system's text
    // replaces it.
    std::wstring reason = L"the file is read-only";
    if (!isReadOnlyFile(target)) {
        if (png) {
            std::vector<uint8_t> rgba(size_t(width) * height * 4);
            const uint8_t* bgra = display.data();
            for (size_t i = 0; i < rgba.size(); i += 4) {
                // The display buffer holds blue first, the PNG helper wants red first.
                rgba[i] = bgra[i + 2];
                rgba[i + 1] = bgra[i + 1];
                rgba[i + 2] = bgra[i];
                rgba[i + 3] = 255;
            }
            written = writeDisplayPng(target, width, height, rgba);
        } else {
            ImageF copy{width, height, std::vector<float>(image.data(), image.data() + image.size())};
            // Without chromaticities the EXR is still written, with a null in their place and the
            // colour space's name passed along.
            written = writeExr(target, copy, haveChromaticities ? &chromaticities : nullptr, colourSpace);
        }
        // The writers leave the system's reason in errno ("File too large" past the file-size
        // limit, whose signal they never raise).
        reason = toWide(systemErrorText(errno));
    }
    // The writers build the file beside the path and rename it into place only when complete,
    // so a failure leaves the user's file as it was and nothing needs deleting.
    if (!written) error = L"cannot write " + path + L" (disk full, no access or a bad path?): " + reason;
    recordTrace(written ? "vfb: image saved" : "vfb: image save failed");
    return written;
}

// The folder of the host's render output comes first, then the folder of the last successful save,
// then the host's images folder. Each must exist now; an empty result means none did.
std::wstring defaultSaveFolder() {
    if (Interface* core = GetCOREInterface()) {
        const std::wstring outputFolder = folderPart(core->GetRendFileBI().Name());
        if (isExistingFolder(outputFolder)) return outputFolder;
    }
    std::wstring last;
    {
        VfbState& s = vfbState();
        std::lock_guard lock(s.stateMutex);
        // Copied out so that the folder check, which touches the disk, runs without the state
        // lock.
        last = s.lastSaveFolder;
    }
    if (isExistingFolder(last)) return last;
    if (IPathConfigMgr* paths = IPathConfigMgr::GetPathConfigMgr()) {
        const MCHAR* folder = paths->GetDir(kImagesFolder);
        if (folder && isExistingFolder(folder)) return folder;
    }
    return {};
}

void saveVfbImageDialog(ui::Hwnd owner) {
    ui::SaveFileRequest request;
    request.owner = owner;
    request.fileName = L"quorin_render.exr";
    request.fileNameCapacity = 260;
    request.initialFolder = defaultSaveFolder();
    request.filters = {{L"OpenEXR - scene-referred (*.exr)", L"*.exr"},
                       {L"PNG - display-referred, as shown (*.png)", L"*.png"}};
    request.filterIndex = 1;
    request.defaultExtension = L"exr";
    request.flags = ui::OFN_OVERWRITEPROMPT | ui::OFN_PATHMUSTEXIST;
    // Cancelling ends here: nothing is saved and the remembered folder stays.
    if (!ui::getSaveFileName(request)) return;
    std::wstring path = request.fileName;
    // saveVfbImage goes by the extension, not by the filter, so choosing PNG must show in the
    // name: "a.exr" becomes "a.exr.png".
    if (request.filterIndex == 2 && !endsWithNoCase(path, L".png")) path += L".png";
    std::wstring error;
    if (saveVfbImage(path, error)) {
        VfbState& s = vfbState();
        std::lock_guard lock(s.stateMutex);
        // Remembered only after a successful save, so a folder that failed is not proposed next
        // time.
        s.lastSaveFolder = folderPart(path);
    } else {
        ui::messageBox(owner, L"Could not save the image: " + error, kVfbCaption, ui::MB_OK | ui::MB_ICONWARNING);
    }
}

// Rebuilds the picture at full image size, without the labels and the dividing line. Returns false
// with the outputs untouched when there is no display image.
bool copyVfbDisplayImage(uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba) {
    ByteBuffer display, imageB;
    float wipe;
    {
        VfbState& s = vfbState();
        std::lock_guard lock(s.stateMutex);
        if (!s.display) return false;
        display = s.display;
        width = s.width;
        height = s.height;
        if (s.compareIndex >= 0 && size_t(s.compareIndex) < s.snapshots.size()) {
            const VfbSnapshot& b = s.snapshots[size_t(s.compareIndex)];
            if (b.width == width && b.height == height && b.display) imageB = b.display;
        }
        wipe = s.wipe;
    }
    // The same rounding as in paintVfb, so the edge falls on the same column as on screen. Without
    // a comparison split is the full width, and the null data of imageB is never read.
    const uint32_t split =
        imageB ? uint32_t(std::clamp<int64_t>(int64_t(width * double(wipe) + 0.5), 0, int64_t(width))) : width;
    rgba.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t i = (size_t(y) * width + x) * 4;
            const uint8_t* p = (x < split ? display.data() : imageB.data()) + i;
            rgba[i] = p[2];
            rgba[i + 1] = p[1];
            rgba[i + 2] = p[0];
            rgba[i + 3] = 255;
        }
    return true;
}

bool saveVfbDisplay(const std::wstring* path) {
    if (!path) return false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (!copyVfbDisplayImage(width, height, rgba)) return false;
    return writeDisplayPng(toUtf8(*path), width, height, rgba);
}

}  // namespace quorin::max::vfb
