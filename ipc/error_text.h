#pragma once

// The small system helpers both ends share: error texts, text conversion, handle closing.

#include <string>

namespace quorin::ipc {

// "system error N (text)" with the system's text for errno value N, its trailing line ends,
// spaces and full stops removed; "system error N" when the system has no text.
std::string systemErrorText(int code);

// UTF-8 <-> wide text (wchar_t, UTF-32 here) for the calls that want wide strings; malformed
// input becomes U+FFFD. An empty string converts to an empty string.
std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);

// Closes an OS handle (a descriptor) unless it is none (negative).
void closeHandleIfValid(int handle);

}  // namespace quorin::ipc
