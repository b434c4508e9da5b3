#pragma once

#include <string>

namespace quorin::max {

// The folder the plug-in's diagnostics go to, without a trailing "/": QUORIN_OUT_DIR; else
// LOCALAPPDATA + "/Quorin/out/max"; else the user's state folder ($XDG_STATE_HOME, or
// ~/.local/state) + "/Quorin/out/max"; empty when not even a home folder is known. It is never
// a shared temporary folder, where others could plant links at the predictable file names.
std::wstring resolveOutputFolder();
// resolveOutputFolder, computed once per process.
const std::wstring& outputFolder();

// Creates the output folder, or a folder below it, with its parents; the folders it creates
// are the user's alone. False when the folder does not exist afterwards.
bool createOutputFolder(const std::wstring& folder);

// The open scene's file name without its extension, every character other than an ASCII
// letter, digit, "-" or "_" made "_"; "untitled" for a scene without a name; at most 80
// characters.
std::wstring sceneFileStem();

// The output folder + "/" + sceneFileStem + "_f" + the frame number ("%04d"): the base path of
// the files of one final frame.
std::wstring sessionBasePath(int frame);

}  // namespace quorin::max
