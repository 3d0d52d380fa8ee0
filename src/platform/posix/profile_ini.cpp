#include "platform/profile_ini.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/os_error.h"
#include "platform/text_file.h"
#include "platform/unicode.h"

namespace rz::platform {
namespace {

constexpr size_t kMaxValueCharacters = 2047;

// The Windows profile functions know the UTF-16 byte-order marks but not UTF-8's: a file that
// starts with one is read in the ANSI code page, the mark as three characters of the first line,
// so that a section header standing there is not found, and a write keeps those bytes.
TextLines ReadProfileFile(const std::string& file) {
  const std::string bytes = ReadFileBytes(file);
  if (DetectEncoding(bytes).encoding == TextEncoding::kUtf8) {
    return {TextEncoding::kAnsi, SplitLines(AnsiToUtf8(bytes))};
  }
  return DecodeText(bytes);
}

std::string Truncated(const std::string& value) {
  std::u16string wide = Utf8ToUtf16(value);
  if (wide.size() <= kMaxValueCharacters) return value;
  wide.resize(kMaxValueCharacters);
  return Utf16ToUtf8(wide);
}

}  // namespace

std::string ReadProfileText(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback) {
  if (!FileExists(file)) return fallback;
  TextLines text;
  try {
    text = ReadProfileFile(file);
  } catch (const OsError&) {
    return fallback;
  }
  const auto value = ini::FindValue(text.lines, section, key);
  return value ? Truncated(*value) : fallback;
}

void WriteProfileText(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value) {
  TextLines text;
  if (FileExists(file)) text = ReadProfileFile(file);
  const std::string keyLine = key + "=" + value;
  if (const auto range = ini::FindSection(text.lines, section)) {
    if (const auto index = ini::FindKey(text.lines, *range, key)) {
      // The key keeps the spelling it has in the file.
      const std::string_view stored = ini::ParseKeyLine(text.lines[*index])->key;
      text.lines[*index] = std::string(stored) + "=" + value;
    } else {
      // After the section's last non-blank line, so that a blank separator line stays last.
      size_t at = range->end;
      while (at > range->header + 1 && ini::Trim(text.lines[at - 1]).empty()) --at;
      text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(at), keyLine);
    }
  } else {
    text.lines.push_back("[" + section + "]");
    text.lines.push_back(keyLine);
  }
  WriteTextFile(file, text);
}

}  // namespace rz::platform
