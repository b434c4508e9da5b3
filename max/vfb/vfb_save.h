#pragma once

// Saving what the frame-buffer window holds: ".exr" writes the scene-referred float image as
// rendered, tagged with the chromaticities and name of the host's rendering colour space;
// ".png" writes the display-referred 8-bit image as shown. Main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "render/image/chromaticities.h"
#include "sdk/ui/ui_types.h"

namespace quorin::max::vfb {

// The Save... button: the save dialog, then the save; a failure is shown in a message box.
void saveVfbImageDialog(ui::Hwnd owner);
// The folder the dialog opens in: the render output's folder, the last save folder, or the
// host's folder 21, whichever exists first; empty when none does.
std::wstring defaultSaveFolder();
// Saves to the path (".exr" or ".png", any letter case); false with the reason in `error`.
// The file under the path is replaced only by a complete new one: a failed save leaves an
// existing file as it was (a read-only file is never replaced).
bool saveVfbImage(const std::wstring& path, std::wstring& error);
// The chromaticities and name of the rendering colour space; false when none can be derived
// (the name may still be set).
bool exrChromaticities(Chromaticities& chromaticities, std::string& name);
// An 8-bit RGB PNG of width x height R, G, B, A bytes (alpha dropped).
bool writeDisplayPng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
// The image as the window shows it, at full resolution with the A/B wipe, as R, G, B, 255 bytes.
bool copyVfbDisplayImage(uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba);
// The window as shown, written as a PNG; false without an image or when it cannot be written.
bool saveVfbDisplay(const std::wstring* path);
// A warning to the trace log and the host's system log (no box).
void vfbWarning(const std::wstring& text);

}  // namespace quorin::max::vfb
