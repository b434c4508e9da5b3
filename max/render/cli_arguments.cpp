/*
 * Turns the text of the extra arguments into a vector in one pass over the characters, then
 * filters that vector for the output option. The splitter has no failure result: a quote left open
 * runs to the end of the line. The filter sees finished arguments, so quoting does not change what
 * it recognises.
 */
#include "max/render/cli_arguments.h"

namespace quorin::max {

std::vector<std::wstring> splitCommandLine(const std::wstring& line) {
    std::vector<std::wstring> arguments;
    std::wstring current;
    bool inArgument = false;  // something (even an empty pair of quotes) began an argument
    bool quoted = false;
    for (size_t i = 0; i < line.size();) {
        const wchar_t c = line[i];
        if (c == L'\\') {
            // The whole run is counted first because its meaning depends on what follows. For
            // three backslashes and a quote, run / 2 gives one backslash and the odd one makes the
            // quote literal; without a quote all three stay.
            size_t run = 0;
            while (i < line.size() && line[i] == L'\\') ++run, ++i;
            inArgument = true;
            if (i < line.size() && line[i] == L'"') {
                current.append(run / 2, L'\\');
                if (run % 2 == 1) {
                    current += L'"';
                    ++i;
                }
                // an even run leaves the quote to the code below
            } else {
                current.append(run, L'\\');
            }
            continue;
        }
        if (c == L'"') {
            inArgument = true;
            // "a""b" comes out as a"b, and quoting stays on after the pair.
            if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                current += L'"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        if (!quoted && (c == L' ' || c == L'\t')) {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        current += c;
        inArgument = true;
        ++i;
    }
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

std::vector<std::wstring> withoutOutputOption(const std::vector<std::wstring>& extras,
                                              std::vector<std::wstring>& dropped) {
    std::vector<std::wstring> kept;
    for (size_t i = 0; i < extras.size(); ++i) {
        if (extras[i] != L"--out" && extras[i] != L"-o") {
            kept.push_back(extras[i]);
            continue;
        }
        // From --out a.pfm --x the first two are dropped and --x is kept; from --out --x only
        // --out is dropped.
        dropped.push_back(extras[i]);
        // quorincli takes the next argument as the value unless it is an option.
        if (i + 1 < extras.size() && extras[i + 1].rfind(L"--", 0) != 0) dropped.push_back(extras[++i]);
    }
    return kept;
}

}  // namespace quorin::max
