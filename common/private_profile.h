#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorin {

// Settings files with the semantics of Windows private-profile (.ini) files: "[section]"
// lines and "key=value" lines below them; section and key names match without regard to ASCII
// case, around them and the value blanks and tabs do not count, and a value enclosed in a
// matching pair of double or single quotes loses them. The first matching section and, in it,
// the first matching key count. Lines end in LF or CR LF. Texts are UTF-8.

// The value of `key` in `section` of the file, or `fallback` when the file, the section or
// the key is missing or the file cannot be read.
std::string getPrivateProfileString(const std::string& path, std::string_view section, std::string_view key,
                                    std::string_view fallback);

// Sets `key` in `section` to `value`: an existing key line is updated in place, a new key goes
// after the section's last line, a new section at the end of the file; every other line stays
// as it was, byte for byte. A missing file is created, a missing folder is not. The file is
// replaced whole (written under another name, then renamed), so a failure leaves the old one.
// False when a name or the value cannot be stored in the format or the file cannot be written.
bool writePrivateProfileString(const std::string& path, std::string_view section, std::string_view key,
                               std::string_view value);
// The same, with the reason for a false result in `error`, naming the file: it is no regular
// file, is larger than a settings file may be (16 MiB), cannot be read or written (the system's
// reason), or the names or the value cannot be stored in the format.
bool writePrivateProfileString(const std::string& path, std::string_view section, std::string_view key,
                               std::string_view value, std::string& error);

// The same on file contents in memory: the lookup, and the contents after the update (nothing
// when the names or the value cannot be stored).
std::optional<std::string> findProfileValue(std::string_view contents, std::string_view section, std::string_view key);
std::optional<std::string> updateProfileValue(std::string_view contents, std::string_view section, std::string_view key,
                                              std::string_view value);

}  // namespace quorin
