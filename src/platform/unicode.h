#pragma once

#include <string>
#include <string_view>

namespace rz::platform {

// Conversions between the UTF-8 text that the launcher works with and UTF-16, used by the
// Windows calls and by UTF-16 text files. Malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
std::u32string Utf8ToUtf32(std::string_view utf8);
std::string Utf32ToUtf8(std::u32string_view utf32);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Letter case as Windows file systems and profile files compare it: Windows' own one-to-one
// upper-casing of the Basic Multilingual Plane's letters (Latin, Greek, Cyrillic, Armenian,
// Georgian, the full-width forms...), not the linguistic rules; characters beyond the plane are
// kept. On Windows the comparison and the upper-casing are the system's own calls.
char32_t UpperCaseLetter(char32_t c);
bool EqualIgnoringCase(std::string_view a, std::string_view b);
// The text with every letter in capitals as above: the key under which Windows finds a name.
std::string UpperCaseText(std::string_view utf8);

}  // namespace rz::platform
