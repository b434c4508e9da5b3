#include "common/private_profile.h"

#include <vector>

#include "common/error.h"
#include "common/input_file.h"
#include "common/output_file.h"
#include "platform/file_status.h"
#include "platform/file_writing.h"

namespace quorin {

namespace {

// Larger files are not settings files: they are neither read nor rewritten.
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A stray carriage return counts as a blank, so a line the update ends with its own line end
// (after a last line that ended in a lone '\r') still reads as the same name.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// One line of the file: its bytes with their line end, and what it says.
struct Line {
    enum Kind { Blank, Section, Entry } kind = Blank;
    size_t begin = 0;       // offset of the line in the contents
    size_t end = 0;         // offset after its line end
    std::string_view name;  // section or key name, trimmed
    std::string_view value;
    bool terminated = false;
};

std::vector<Line> splitLines(std::string_view contents) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < contents.size()) {
        Line line;
        line.begin = at;
        const size_t feed = contents.find('\n', at);
        line.terminated = feed != std::string_view::npos;
        line.end = line.terminated ? feed + 1 : contents.size();
        std::string_view text = contents.substr(at, (line.terminated ? feed : contents.size()) - at);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (at == 0 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            text.remove_prefix(kByteOrderMark.size());
        const std::string_view trimmed = trim(text);
        if (!trimmed.empty() && trimmed.front() == '[') {
            line.kind = Line::Section;
            const size_t close = trimmed.find(']');
            line.name = trim(trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        } else if (!trimmed.empty()) {
            line.kind = Line::Entry;
            const size_t equals = trimmed.find('=');
            line.name = trim(trimmed.substr(0, equals));
            if (equals != std::string_view::npos) line.value = trim(trimmed.substr(equals + 1));
        }
        lines.push_back(line);
        at = line.end;
    }
    return lines;
}

// The range [first, last) of lines after the header of the first matching section; nothing
// when the section is missing.
std::optional<std::pair<size_t, size_t>> findSection(const std::vector<Line>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Section || !sameName(lines[i].name, section)) continue;
        size_t last = i + 1;
        while (last < lines.size() && lines[last].kind != Line::Section) ++last;
        return std::make_pair(i + 1, last);
    }
    return std::nullopt;
}

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool storable(std::string_view section, std::string_view key, std::string_view value) {
    const auto hasLineBreak = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    if (trim(section).empty() || trim(key).empty()) return false;
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) return false;
    if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos) return false;
    return trim(key).front() != '[';
}

// Through InputFile: a FIFO or device at the name is refused at once, never waited on. The
// reason for nothing read goes to `error`.
std::optional<std::string> readProfileFile(const std::string& path, std::string& error) {
    try {
        InputFile file(path, {"cannot open ", "cannot read "}, kMaxFileBytes);
        const FileBytes bytes = file.readRest();
        return std::string(bytes.begin(), bytes.end());
    } catch (const Error& e) {
        error = e.what();
        return std::nullopt;
    }
}

// Writes the file under a temporary name beside it and renames it into place. A symbolic
// link stays a link: its target is replaced. The writes stay within the file-size limit.
bool replaceFile(const std::string& path, std::string_view contents, uint32_t permissions, std::string& error) {
    const int reason = os::replaceFileContents(path, contents, permissions);
    if (reason != 0) error = "cannot write " + path + ": " + systemErrorText(reason);
    return reason == 0;
}

}  // namespace

std::optional<std::string> findProfileValue(std::string_view contents, std::string_view section, std::string_view key) {
    const std::vector<Line> lines = splitLines(contents);
    const auto range = findSection(lines, section);
    if (!range) return std::nullopt;
    for (size_t i = range->first; i < range->second; ++i)
        if (lines[i].kind == Line::Entry && sameName(lines[i].name, key)) return std::string(unquote(lines[i].value));
    return std::nullopt;
}

std::optional<std::string> updateProfileValue(std::string_view contents, std::string_view section, std::string_view key,
                                              std::string_view value) {
    if (!storable(section, key, value)) return std::nullopt;
    const size_t firstFeed = contents.find('\n');
    const std::string_view newline =
        firstFeed != std::string_view::npos && firstFeed > 0 && contents[firstFeed - 1] == '\r' ? "\r\n" : "\n";
    const std::vector<Line> lines = splitLines(contents);
    const auto range = findSection(lines, section);

    std::string out;
    if (!range) {
        out = contents;
        if (!out.empty() && out.back() != '\n') out += newline;
        out += "[" + std::string(section) + "]" + std::string(newline);
        out += std::string(key) + "=" + std::string(value) + std::string(newline);
        return out;
    }
    for (size_t i = range->first; i < range->second; ++i) {
        const Line& line = lines[i];
        if (line.kind != Line::Entry || !sameName(line.name, key)) continue;
        // Keep the line's own spelling of the key and its line end; only the value changes.
        const std::string_view lineEnd =
            line.terminated ? (contents.substr(line.end - 2, 2) == "\r\n" ? "\r\n" : "\n") : "";
        out = contents.substr(0, line.begin);
        out += std::string(line.name) + "=" + std::string(value) + std::string(lineEnd);
        out += contents.substr(line.end);
        return out;
    }
    // A new key goes after the section's last non-blank line (its header when it has none).
    size_t after = range->first - 1;
    for (size_t i = range->first; i < range->second; ++i)
        if (lines[i].kind != Line::Blank) after = i;
    const Line& anchor = lines[after];
    out = contents.substr(0, anchor.end);
    if (!anchor.terminated) out += newline;
    out += std::string(key) + "=" + std::string(value) + std::string(newline);
    out += contents.substr(anchor.end);
    return out;
}

std::string getPrivateProfileString(const std::string& path, std::string_view section, std::string_view key,
                                    std::string_view fallback) {
    std::string ignored;
    const std::optional<std::string> contents = readProfileFile(path, ignored);
    if (!contents) return std::string(fallback);
    std::optional<std::string> value = findProfileValue(*contents, section, key);
    return value ? *value : std::string(fallback);
}

bool writePrivateProfileString(const std::string& path, std::string_view section, std::string_view key,
                               std::string_view value) {
    std::string ignored;
    return writePrivateProfileString(path, section, key, value, ignored);
}

bool writePrivateProfileString(const std::string& path, std::string_view section, std::string_view key,
                               std::string_view value, std::string& error) {
    os::FileStatus info;
    const bool exists = os::statusOf(path, info) == 0;
    if (exists && !info.isRegular()) {
        error = path + ": not a regular file";
        return false;
    }
    std::optional<std::string> contents = exists ? readProfileFile(path, error) : std::string();
    if (!contents) return false;
    const std::optional<std::string> updated = updateProfileValue(*contents, section, key, value);
    if (!updated) {
        error = path +
                ": the section, key or value cannot be stored in a settings file (an empty name, a line "
                "break, ']' in the section or '=' in the key)";
        return false;
    }
    return replaceFile(path, *updated, exists ? info.permissions : 0600, error);
}

}  // namespace quorin
