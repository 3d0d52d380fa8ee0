#pragma once

#include <string>
#include <string_view>

namespace rz::platform {

// The system's ANSI code page: the real one on Windows, Windows-1252 on posix.
unsigned AnsiCodePage();

// Bytes in the ANSI code page to UTF-8 and back. A character the code page cannot hold is
// written as "?", as Windows does when it has no best-fit replacement.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace rz::platform
