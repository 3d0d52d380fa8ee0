#include "platform/unicode.h"

#include <algorithm>
#include <iterator>

#ifdef _WIN32
#include "platform/win32/wide.h"
#endif

namespace rz::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The lead byte holds the top bits and each following byte six more. U+00E9 takes two bytes: 0xC0
// | 3 and 0x80 | 0x29, that is C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

struct DecodedCharacter {
  char32_t character;
  size_t length;  // bytes taken, at least 1
  bool valid;
};

// The character that starts at bytes[at]. A malformed sequence takes its lead byte and the
// continuation bytes that follow it, up to the length the lead announces.
DecodedCharacter DecodeUtf8At(std::string_view bytes, size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  int extra = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    return {lead, 1, true};
  } else if ((lead & 0xE0) == 0xC0) {
    // minimum is the smallest code point that needs this many bytes. It exposes overlong forms: C0
    // 80 decodes to 0, below 0x80, and is rejected.
    extra = 1, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte without a lead, or a byte from F8 up, is skipped alone so that decoding
    // can resume at the next byte.
    return {kReplacement, 1, false};
  }
  int taken = 0;
  // Stopping at the first byte that is not a continuation keeps the next character intact: E2 82
  // 41 gives one replacement of length 2, and then "A".
  while (taken < extra && at + 1 + taken < bytes.size() &&
         (static_cast<unsigned char>(bytes[at + 1 + taken]) & 0xC0) == 0x80) {
    c = (c << 6) | (static_cast<unsigned char>(bytes[at + 1 + taken]) & 0x3F);
    ++taken;
  }
  const auto length = static_cast<size_t>(1 + taken);
  if (taken < extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return {kReplacement, length, false};
  }
  return {c, length, true};
}

}  // namespace

std::u32string Utf8ToUtf32(std::string_view utf8) {
  std::u32string out;
  // Each character takes at least one byte, so this is enough room for all of them.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const DecodedCharacter decoded = DecodeUtf8At(utf8, i);
    out.push_back(decoded.valid ? decoded.character : kReplacement);
    i += decoded.length;
  }
  return out;
}

std::string Utf32ToUtf8(std::u32string_view utf32) {
  std::string out;
  out.reserve(utf32.size());
  for (char32_t c : utf32) {
    AppendUtf8(out, (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? kReplacement : c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (char32_t c : Utf8ToUtf32(utf8)) {
    if (c >= 0x10000) {
      // The remaining 20 bits are split into two halves of ten. U+1F600 leaves 0xF600, which gives
      // D83D and DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200, that is U+1F600. The
      // second unit is then skipped, as it has been used.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner takes the place of one character, and the unit after it is
      // read on its own.
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

namespace {

struct CasePair {
  char16_t small;
  char16_t capital;
};

// Windows' upper-casing of names, as its file systems compare them: one capital for each letter of
// the Basic Multilingual Plane that has one (not the linguistic rules: "ß" stays, "µ", "ı" and "ς"
// keep their own names). Characters beyond it are never folded.
constexpr CasePair kUpperCase[] = {
#include "platform/upper_case_table.inc"
};

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

char32_t UpperCaseLetter(char32_t c) {
  if (c < 0x80) return c >= U'a' && c <= U'z' ? c - 32 : c;
  if (c > 0xFFFF) return c;
  const auto* end = std::end(kUpperCase);
  const auto* found =
      std::lower_bound(std::begin(kUpperCase), end, c,
                       [](const CasePair& pair, char32_t code) { return pair.small < code; });
  return found != end && found->small == c ? found->capital : c;
}

// The upper-casing of the file systems' table, on both platforms: Windows' own calls fold
// characters beyond the Basic Multilingual Plane too (LCMapStringEx does under Wine), which its
// file systems never do.
std::string UpperCaseText(std::string_view utf8) {
  if (IsAscii(utf8)) {
    std::string upper(utf8);
    for (char& c : upper) c = UpperAscii(c);
    return upper;
  }
  std::u32string letters = Utf8ToUtf32(utf8);
  for (char32_t& c : letters) c = UpperCaseLetter(c);
  return Utf32ToUtf8(letters);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Plain ASCII, the common case of file and key names, needs no decoding: two names of other
  // byte lengths then differ, and letters compare by their capitals.
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
  }
#ifdef _WIN32
  // Windows' own comparison, the one its file systems make.
  const std::wstring wa = win32::Wide(a);
  const std::wstring wb = win32::Wide(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
#else
  const std::u32string ua = Utf8ToUtf32(a);
  const std::u32string ub = Utf8ToUtf32(b);
  if (ua.size() != ub.size()) return false;
  for (size_t i = 0; i < ua.size(); ++i) {
    if (UpperCaseLetter(ua[i]) != UpperCaseLetter(ub[i])) return false;
  }
  return true;
#endif
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const DecodedCharacter decoded = DecodeUtf8At(bytes, i);
    if (!decoded.valid) return false;
    // The length is at least 1 even for malformed input, so loops that advance by it always end.
    i += decoded.length;
  }
  return true;
}

}  // namespace rz::platform
