#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of an INI file as the Windows profile functions read it: "[section]" lines and
// "key=value" lines, names matched without regard to case, blanks around names and values
// dropped, one pair of enclosing quotes taken off a value, lines starting with ";" ignored.
// Only the first section of a name counts, and within it the first key of a name.
namespace rz::platform::ini {

std::string_view Trim(std::string_view text);

// "[name]" gives the name between the brackets, without blanks around it.
std::optional<std::string_view> SectionName(std::string_view line);

struct KeyLine {
  std::string_view key;
  std::string_view value;
};
// "key = value"; a line without "=" and a comment line hold no key.
std::optional<KeyLine> ParseKeyLine(std::string_view line);

// Where a section lies: the header's index and the index past its last line.
struct SectionRange {
  size_t header = 0;
  size_t end = 0;
};
std::optional<SectionRange> FindSection(const std::vector<std::string>& lines,
                                        std::string_view section);
std::optional<size_t> FindKey(const std::vector<std::string>& lines, const SectionRange& range,
                              std::string_view key);

// The value as the profile functions give it: one pair of enclosing quotes taken off.
std::string Unquote(std::string_view value);

// The value of a key in the lines of a file, or nothing when the section or the key is absent.
std::optional<std::string> FindValue(const std::vector<std::string>& lines,
                                     std::string_view section, std::string_view key);

}  // namespace rz::platform::ini
