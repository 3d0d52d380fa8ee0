#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rz::data {

// Where quoted text and comments begin and end differs between the two servers.
enum class SqlDialect {
  kMySql,     // '...' and "..." strings with backslash escapes, `...` names, #, -- and /* */
  kFirebird,  // '...' strings, "..." names, -- and /* */
};

// A statement with its named parameters (":name") turned into the client's positional markers
// ("?"), and the names in the order of the markers. A name that stands twice gives two markers
// that carry the same value. Colons inside quoted text, quoted names and comments are left
// alone, and so are "::" and ":=".
struct PositionalStatement {
  std::string text;
  std::vector<std::string> names;
};
PositionalStatement ToPositionalParameters(std::string_view sql, SqlDialect dialect);

// Parameter names match without regard to ASCII letter case.
bool SameParameterName(std::string_view a, std::string_view b);

}  // namespace rz::data
