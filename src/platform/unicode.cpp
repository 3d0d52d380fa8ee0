/*
 * Converts text between UTF-8, UTF-16 and UTF-32 and compares it without regard to letter case.
 * DecodeUtf8At is the single place where UTF-8 is read and judged: the conversions from UTF-8 and
 * the validity check both advance by the length it returns. AppendUtf8 is its counterpart for
 * output and relies on its callers to replace surrogates and values that are too large. Case
 * mapping works on whole code points, with a shortcut for ASCII that skips decoding.
 */
#include "platform/unicode.h"

#include <algorithm>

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

char32_t UpperCaseLetter(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  // The Latin-1 small letters lie 32 above their capitals; 0xF7 is the division sign and has no
  // capital. The capital of 0xFF lies outside Latin-1, hence the next line.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  // Latin Extended-A pairs capital/small letters at even/odd code points, with two
  // stretches (Ĺ..ň and Ź..ž) where the capital sits on the odd one.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t{1};
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
    // In these stretches an even code point is the small letter: 0x13A gives 0x139, and 0x139
    // stays.
    return (c % 2 == 0) ? c - 1 : c;
  }
  return c;
}

std::string UpperCaseText(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string upper(utf8);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
  }
  std::u32string letters = Utf8ToUtf32(utf8);
  for (char32_t& c : letters) c = UpperCaseLetter(c);
  return Utf32ToUtf8(letters);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Plain ASCII, the common case of file and key names, needs no decoding: two names of other
  // byte lengths then differ, and letters compare by their capitals.
  const auto ascii = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (ascii(a) && ascii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      const auto upper = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
      };
      if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
  }
  const std::u32string ua = Utf8ToUtf32(a);
  const std::u32string ub = Utf8ToUtf32(b);
  // The case mapping turns one code point into exactly one, so texts with different counts cannot
  // match.
  if (ua.size() != ub.size()) return false;
  for (size_t i = 0; i < ua.size(); ++i) {
    if (UpperCaseLetter(ua[i]) != UpperCaseLetter(ub[i])) return false;
  }
  return true;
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
