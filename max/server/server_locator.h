#pragma once

#include <string>
#include <vector>

namespace quorin::max {

// Where the render server's executable was found.
struct ServerLocation {
    std::wstring path;                // empty when nothing was found
    std::wstring source;              // what led to it
    std::vector<std::wstring> tried;  // the paths examined, in order
};

// Finds quorin_server. The first rule that applies decides, found or not: the renderer
// parameter server_path when set; else QUORIN_SERVER when set; else, beside the plug-in
// module, "quorin_server", then "bin/quorin_server", then the build tree's
// "../../Release/quorin_server".
ServerLocation locateServer(const std::wstring& serverPathParameter);
// The same with the module's folder given; an empty folder offers no candidates beside it.
ServerLocation locateServer(const std::wstring& serverPathParameter, const std::wstring& moduleFolder);

// Finds quorincli by the same kind of rules: the renderer parameter cli_path when set; else
// QUORIN_CLI when set; else, beside the plug-in module, "quorincli", then "bin/quorincli", then
// "../../Release/quorincli". Every path examined is made absolute first.
ServerLocation findCliExecutable(const std::wstring& cliPath);
ServerLocation findCliExecutable(const std::wstring& cliPath, const std::wstring& moduleFolder);

}  // namespace quorin::max
