/*
 * Scans a statement once from left to right and builds the positional text and the name list
 * together. At each position the scanner picks a quoted run, a comment, a parameter or a single
 * character; the skip helpers return where a run ends, and the run is copied unchanged. Name
 * comparison is separate, so names keep the spelling they have in the statement.
 */
#include "data/named_parameters.h"

namespace rz::data {
namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool IsNamePart(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The index just past a quoted run that starts at begin with the quote character; a doubled
// quote stays inside, and so does an escaped character where backslashes escape.
size_t SkipQuoted(std::string_view sql, size_t begin, bool backslashEscapes) {
  const char quote = sql[begin];
  size_t i = begin + 1;
  while (i < sql.size()) {
    if (backslashEscapes && sql[i] == '\\') {
      // May step one past the end when the text stops at a backslash; the loop then ends and the
      // size is returned.
      i += 2;
      continue;
    }
    if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

size_t SkipLineComment(std::string_view sql, size_t begin) {
  const size_t end = sql.find('\n', begin);
  return end == std::string_view::npos ? sql.size() : end;
}

size_t SkipBlockComment(std::string_view sql, size_t begin) {
  const size_t end = sql.find("*/", begin + 2);
  return end == std::string_view::npos ? sql.size() : end + 2;
}

// MySQL takes "--" as a comment only when a blank or a control character follows it.
bool StartsLineComment(std::string_view sql, size_t i, SqlDialect dialect) {
  if (dialect == SqlDialect::kMySql && sql[i] == '#') return true;
  if (sql.substr(i, 2) != "--") return false;
  if (dialect == SqlDialect::kFirebird) return true;
  // The cast keeps UTF-8 bytes from turning negative and passing as control characters. In MySQL
  // "5--2" stays arithmetic.
  return i + 2 >= sql.size() || static_cast<unsigned char>(sql[i + 2]) <= ' ';
}

}  // namespace

bool SameParameterName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

PositionalStatement ToPositionalParameters(std::string_view sql, SqlDialect dialect) {
  PositionalStatement result;
  const bool mysql = dialect == SqlDialect::kMySql;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    size_t next = i + 1;
    if (c == '\'' || c == '"' || (mysql && c == '`')) {
      next = SkipQuoted(sql, i, mysql && c != '`');
    } else if (StartsLineComment(sql, i, dialect)) {
      next = SkipLineComment(sql, i);
    } else if (sql.substr(i, 2) == "/*") {
      // In "a::b" the first colon has no name after it and the second has a colon before it, so
      // neither matches.
      next = SkipBlockComment(sql, i);
    } else if (c == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1]) &&
               (i == 0 || sql[i - 1] != ':')) {
      size_t end = i + 1;
      while (end < sql.size() && IsNamePart(sql[end])) ++end;
      // "x = :id or y = :ID" becomes "x = ? or y = ?" with the names "id" and "ID".
      result.names.emplace_back(sql.substr(i + 1, end - i - 1));
      result.text += '?';
      i = end;
      continue;
    }
    result.text.append(sql.substr(i, next - i));
    i = next;
  }
  return result;
}

}  // namespace rz::data
