#include "platform/profile_ini.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/text_file.h"
#include "platform/unicode.h"

namespace rz::platform {
namespace {

constexpr size_t kMaxValueCharacters = 2047;

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// "[name]" gives the name between the brackets, without blanks around it.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  const size_t close = trimmed.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(trimmed.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// "key = value"; a line without "=" and a comment line hold no key.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  const size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1))};
}

// Where a section lies in the file: the header's index and the index past its last line.
struct SectionRange {
  size_t header = 0;
  size_t end = 0;
};

// Only the first section of a name counts, as with the Windows functions.
std::optional<SectionRange> FindSection(const std::vector<std::string>& lines,
                                        std::string_view section) {
  const std::string_view wanted = Trim(section);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i]);
    if (!name || !EqualIgnoringCase(*name, wanted)) continue;
    size_t end = i + 1;
    while (end < lines.size() && !SectionName(lines[end])) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<std::string>& lines, const SectionRange& range,
                              std::string_view key) {
  const std::string_view wanted = Trim(key);
  for (size_t i = range.header + 1; i < range.end; ++i) {
    const auto parsed = ParseKeyLine(lines[i]);
    if (parsed && EqualIgnoringCase(parsed->key, wanted)) return i;
  }
  return std::nullopt;
}

std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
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
    text = ReadTextFile(file);
  } catch (const OsError&) {
    return fallback;
  }
  const auto range = FindSection(text.lines, section);
  if (!range) return fallback;
  const auto index = FindKey(text.lines, *range, key);
  if (!index) return fallback;
  return Truncated(Unquote(ParseKeyLine(text.lines[*index])->value));
}

void WriteProfileText(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value) {
  TextLines text;
  if (FileExists(file)) text = ReadTextFile(file);
  const std::string keyLine = key + "=" + value;
  if (const auto range = FindSection(text.lines, section)) {
    if (const auto index = FindKey(text.lines, *range, key)) {
      // The key keeps the spelling it has in the file.
      const std::string_view stored = ParseKeyLine(text.lines[*index])->key;
      text.lines[*index] = std::string(stored) + "=" + value;
    } else {
      // After the section's last non-blank line, so that a blank separator line stays last.
      size_t at = range->end;
      while (at > range->header + 1 && Trim(text.lines[at - 1]).empty()) --at;
      text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(at), keyLine);
    }
  } else {
    text.lines.push_back("[" + section + "]");
    text.lines.push_back(keyLine);
  }
  WriteTextFile(file, text);
}

}  // namespace rz::platform
