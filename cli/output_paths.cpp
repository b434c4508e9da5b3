#include "cli/output_paths.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cli/args.h"
#include "cli/settings.h"
#include "common/error.h"
#include "common/files.h"
#include "platform/this_process.h"

namespace quorin {

namespace {

namespace fs = std::filesystem;

// Linux has no drives; the counterpart of "never on the system drive" is "never the root folder
// and never inside the folders that hold the system itself". Checked on the path with its
// symbolic links resolved, so a link into /usr cannot slip past.
const char* const kSystemFolders[] = {"/bin",   "/boot",   "/dev",  "/etc",  "/lib", "/lib32",
                                      "/lib64", "/libx32", "/proc", "/sbin", "/sys", "/usr"};

bool isSystemLocation(const fs::path& resolved) {
    if (resolved.relative_path().empty() || resolved.relative_path() == ".") return true;  // the root itself
    for (const char* folder : kSystemFolders) {
        const fs::path system(folder);
        auto r = resolved.begin();
        auto s = system.begin();
        while (s != system.end() && r != resolved.end() && *r == *s) ++r, ++s;
        if (s == system.end()) return true;
    }
    return false;
}

}  // namespace

std::string checkOutputPath(const std::string& path, const std::string& option) {
    std::error_code error;
    fs::path full;
    if (!path.empty()) {
        // Like the system's full-path function: relative to the current folder, "." and ".."
        // folded, links left as they are.
        full = fs::absolute(fs::path(path), error);
        if (!error) full = full.lexically_normal();
    }
    if (path.empty() || error || full.empty()) throwError(option + " " + path + ": cannot resolve the full path");

    fs::path resolved = fs::weakly_canonical(full, error);
    if (error || resolved.empty()) resolved = full;
    if (isSystemLocation(resolved) || isSystemLocation(full))
        throwError(option + " " + path + " resolves to " + resolved.string() +
                   ": must not be in / or a system folder (/bin, /boot, /dev, /etc, /lib*, /proc, /sbin, /sys, "
                   "/usr) (house rule: test output goes to " +
                   testOutputRoot + ")");
    return full.string();
}

std::string outputDir(const Args& args, const std::string& defaultFolder) {
    const std::string dir = args.get("out", defaultFolder);
    const std::string full = checkOutputPath(dir, "--out");
    if (!createDirectories(full)) throwError("cannot create output directory " + full);
    return full;
}

std::string outputFilePath(const std::string& folder, const std::string& fileName) { return folder + "/" + fileName; }

void createOutputFolder(const std::string& folder, bool builtInDefault) {
    const bool made = builtInDefault ? createPrivateDirectories(folder) : createDirectories(folder);
    if (!made) throwError("cannot create output directory " + folder);
}

std::string exeDir() {
    std::string name;
    const int error = os::findExecutablePath(name);
    if (error == ENAMETOOLONG) throwError("cannot find the folder of the running program: path too long");
    if (error != 0) throwError("cannot find the folder of the running program: /proc/self/exe is unreadable");
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(0, slash);
}

}  // namespace quorin
