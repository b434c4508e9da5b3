// quorin_maxhost: loads the plug-in module on the stand-in host and runs one command.
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/input_file.h"
#include "ipc/system.h"
#include "platform/maxhost/fake_host.h"
#include "platform/maxhost/host_script.h"
#include "platform/maxhost/maxhost_commands.h"
#include "platform/maxhost/plugin_module.h"
#include "platform/maxhost/scene_script.h"

using namespace quorin;
using namespace quorin::maxhost;

namespace {

constexpr char kUsage[] =
    "usage: quorin_maxhost [--plugin FILE] [--scene FILE] COMMAND\n"
    "commands:\n"
    "  classes                                         the plug-in's classes\n"
    "  params renderer|material|area|dome|creation     a class's parameter blocks\n"
    "  requirements                                    the renderer's answers to requirement codes 0 to 8\n"
    "  script FILE... / -e LINE...                     script mode: drive the plug-in's windows (see the README)\n"
    "  translate SCENE [--time T] [--out FILE.qsn]     translates the scene script's scene (at T ticks, default\n"
    "                                                  the scene's time) as for a final frame, prints the render\n"
    "                                                  log and the scene statistics, writes the scene file\n"
    "--plugin: the module to load (default: quorin.dlr beside this program)\n"
    "--scene: a scene script the host loads after the plug-in (see the README)\n";

// quorin.dlr in the folder of this program.
std::string defaultPluginPath() {
    // readlink adds no terminator, so the path is built from the returned length.
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "quorin.dlr";
    std::string path(self, size_t(length));
    // Keeps the folder with its slash: "/opt/q/quorin_maxhost" gives "/opt/q/quorin.dlr". Without
    // a slash, npos + 1 wraps to 0 and the bare file name is left.
    return path.substr(0, path.rfind('/') + 1) + "quorin.dlr";
}

// Puts the working folder in front of a relative path without resolving links or "..". An empty
// path, or one whose working folder cannot be read, comes back unchanged.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

std::string readScript(const std::string& path) {
    const FileBytes text = readWholeFile(path, {"cannot open the script ", "cannot read the script "});
    return std::string(text.begin(), text.end());
}

// A time in ticks: an integer.
std::optional<TimeValue> parseTime(const std::string& text) {
    TimeValue t = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), t);
    // The whole text must be used up: "480" and "-480" pass, while "12x" stops at the x and is
    // refused, as are an empty text and a number too large for the type.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return t;
}

// Exit status 2 marks a wrong command line; a command that ran and failed gives 1.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

// Parses the whole command line before anything is loaded, so a usage error never starts the host
// or the plug-in.
int main(int argc, char** argv) {
    std::string pluginPath = defaultPluginPath();
    std::string scenePath;
    std::string outPath;
    std::optional<TimeValue> time;
    std::vector<std::string> command;
    std::vector<ScriptSource> script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--plugin" || arg == "--scene" || arg == "--out" || arg == "--time";
        // An option that is the last word has no value to take; it falls through to the dash test
        // below and ends in usage(). A value may itself begin with a dash, as in "--time -480".
        if (valued && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--plugin") pluginPath = value;
            else if (arg == "--scene") scenePath = value;
            else if (arg == "--out") outPath = value;
            else if (!(time = parseTime(value))) return usage();
        } else if (arg == "-e" && i + 1 < argc) {
            script.push_back({"-e", argv[++i]});
        } else if (arg.rfind("-", 0) == 0) {
            return usage();
        } else {
            command.push_back(arg);
        }
    }
    // Any -e selects script mode even without the word "script". The -e lines run first and the
    // files follow, wherever they stood: "script a.txt -e LINE" runs LINE before a.txt.
    if (!script.empty() || (!command.empty() && command[0] == "script")) {
        if (!command.empty() && command[0] != "script") return usage();
        for (size_t i = 1; i < command.size(); ++i) {
            try {
                script.push_back({command[i], readScript(command[i])});
            } catch (const Error& e) {
                std::fprintf(stderr, "quorin_maxhost: %s\n", e.what());
                return 1;
            }
        }
        if (script.empty()) return usage();
        // The file names are now in `script`; cutting the command to one word lets it pass the
        // size test below.
        command = {"script"};
    }
    const bool translate = command.size() == 2 && command[0] == "translate";
    const bool known = (command.size() == 1 && (command[0] == "classes" || command[0] == "requirements" ||
                                                 command[0] == "script")) ||
                       (command.size() == 2 && command[0] == "params") || translate;
    // --out and --time belong to translate alone, and translate refuses --scene because its own
    // argument names the scene.
    if (!known || ((!outPath.empty() || time) && !translate) || (translate && !scenePath.empty())) return usage();
    if (translate) scenePath = command[1];

    int status = 0;
    try {
        // The host comes first because it installs the global interfaces the plug-in may ask for.
        // Being declared first, it is also destroyed last.
        FakeHost host;
        PluginModule plugin(absolute(pluginPath));
        // The classes are registered before LibInitialize, so a plug-in that looks them up there
        // finds them.
        for (int i = 0; i < plugin.LibNumberClasses(); ++i) host.registerClass(plugin.LibClassDesc(i));
        plugin.LibInitialize();
        // A failed command is caught here rather than outside, so that the host's log is still
        // printed and the plug-in still shut down in order. The outer handler covers the load and
        // start of the plug-in.
        try {
            if (!scenePath.empty()) loadSceneScript(scenePath, host);
            if (command[0] == "classes") printClasses(plugin);
            else if (command[0] == "params") printParams(host, command[1]);
            else if (command[0] == "script") runHostScript(script, host);
            else if (command[0] == "requirements") printRequirements(host);
            else if (!translateHostScene(host, time.value_or(host.GetTime()), outPath)) status = 1;
        } catch (const Error& e) {
            std::fprintf(stderr, "quorin_maxhost: %s\n", e.what());
            status = 1;
        }
        // Output is buffered while stderr is not, so flushing first keeps the log after the
        // command's output when both go to one place.
        std::fflush(stdout);
        for (const LogRecord& record : host.logRecords())
            std::fprintf(stderr, "max log: [%s] %s\n", ipc::toUtf8(record.title).c_str(), ipc::toUtf8(record.text).c_str());
        // The plug-in's objects go before the plug-in, as when the host exits.
        host.releaseObjects();
        plugin.LibShutdown();
    } catch (const Error& e) {
        std::fprintf(stderr, "quorin_maxhost: %s\n", e.what());
        return 1;
    }
    return status;
}
