#include "platform/codepage.h"

#include <array>

#include "platform/unicode.h"

namespace rz::platform {
namespace {

// Windows-1252 bytes 0x80 to 0x9F. The five bytes that the code page leaves undefined map to
// the C1 control of the same number, as Windows' own conversion does, so that any byte sequence
// survives a round trip.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

unsigned AnsiCodePage() { return 1252; }

std::string AnsiToUtf8(std::string_view ansi) {
  std::u32string text;
  text.reserve(ansi.size());
  for (char c : ansi) {
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : char32_t{byte});
  }
  return Utf32ToUtf8(text);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char32_t c : Utf8ToUtf32(utf8)) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char replacement = '?';
    for (size_t i = 0; i < kHighControls.size(); ++i) {
      if (kHighControls[i] == c) replacement = static_cast<char>(0x80 + i);
    }
    out.push_back(replacement);
  }
  return out;
}

}  // namespace rz::platform
