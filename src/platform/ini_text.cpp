/*
 * Looks up values in INI text that is already split into lines. FindValue finds the section's
 * range of lines, then the key within it, then strips the quotes from the value, and gives nothing
 * when section or key is missing. Names match without regard to case, and the first match wins.
 */
#include "platform/ini_text.h"

#include "platform/unicode.h"

namespace rz::platform::ini {

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  // The last bracket closes the name, so [a]b] names a]b, and text behind it is ignored.
  const size_t close = trimmed.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(trimmed.substr(1, close - 1));
}

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  // The first equals sign splits, so a=b=c gives key a and value b=c. Both are views into the text
  // of line and must not outlive it.
  const size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1))};
}

std::optional<SectionRange> FindSection(const std::vector<std::string>& lines,
                                        std::string_view section) {
  const std::string_view wanted = Trim(section);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i]);
    if (!name || !EqualIgnoringCase(*name, wanted)) continue;
    // One past the section's last line: the next header, whatever its name, or the end of the
    // lines.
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
  // A lone quote character is too short to be a pair and stays.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

std::optional<std::string> FindValue(const std::vector<std::string>& lines,
                                     std::string_view section, std::string_view key) {
  const auto range = FindSection(lines, section);
  if (!range) return std::nullopt;
  const auto index = FindKey(lines, *range, key);
  if (!index) return std::nullopt;
  // FindKey returns only lines that parse, so the result can be dereferenced unchecked.
  return Unquote(ParseKeyLine(lines[*index])->value);
}

}  // namespace rz::platform::ini
