/*
 * Picks a reader from the file name's extension alone and returns its result in the common image
 * form. Only PFM needs repacking here, because its reader returns a plain float image; the other
 * readers' results pass straight through.
 */
#include <cctype>

#include "common/image/image_input.h"
#include "render/image/image_decoder.h"
#include "render/image/image_readers.h"

namespace quorin {

std::string imageExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // Cutting off the directories first keeps their dots out: "a.b/photo" has no extension, while
    // "a.b/photo.HDR" gives ".hdr".
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A leading dot (".hidden") starts no extension; "." and ".." have none.
    if (dot == std::string::npos || dot == 0 || name == "..") return "";
    std::string extension = name.substr(dot);
    // The cast matters because tolower is undefined for negative char values other than EOF.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

LoadedImage readPlatformImage(const std::string& path, uint32_t maxSide) {
    const FileBytes bytes = readFile(path);
    return decodePlatformImage(path, bytes.data(), bytes.size(), maxSide);
}

LoadedImage readImage(const std::string& path, uint32_t maxSide) {
    const std::string extension = imageExtension(path);
    if (extension == ".pfm") {
        ImageF pfm = readPfm(path, maxSide);
        // The PFM decoder calls this check only for a maxSide below kPfmMaxSide; here it runs for
        // every cap.
        checkImageSize(path, pfm.width, pfm.height, maxSide);
        LoadedImage image;
        image.width = pfm.width;
        image.height = pfm.height;
        image.isFloat = true;
        image.rgba32f = std::move(pfm.pixels);
        image.decoder = "PFM";
        return image;
    }
    if (extension == ".ppm" || extension == ".pgm" || extension == ".pnm") return readPnm(path, maxSide);
    if (extension == ".hdr" || extension == ".pic" || extension == ".rgbe") return readHdr(path, maxSide);
    if (extension == ".exr") return readExr(path, maxSide);
    return readPlatformImage(path, maxSide);
}

}  // namespace quorin
