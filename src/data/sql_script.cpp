/*
 * Cuts a Firebird script into single statements in one pass from left to right, and tells which
 * statements only end a transaction. SplitFirebirdScript steps over quoted text and comments
 * whole, so a terminator inside them ends nothing. Each piece it cuts goes through Trim and then
 * ReadSetTerm, which either changes the terminator for the rest of the pass or lets the piece join
 * the result. IsTransactionControl compares whole words, so it needs a statement cut and trimmed
 * this way.
 */
#include "data/sql_script.h"

#include <cctype>

namespace rz::data {
namespace {

// The cast matters for accented letters: where char is signed they are negative, which
// std::isspace does not accept.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The words of a text, split at blanks.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t begin = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > begin) words.push_back(text.substr(begin, i - begin));
  }
  return words;
}

// Drops leading blanks and comments and trailing blanks.
std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  // Loops because blanks and comments may alternate before the first word. A piece made of nothing
  // else comes out empty.
  for (;;) {
    while (begin < text.size() && IsBlank(text[begin])) ++begin;
    if (text.substr(begin, 2) == "--") {
      const size_t end = text.find('\n', begin);
      begin = end == std::string_view::npos ? text.size() : end + 1;
    } else if (text.substr(begin, 2) == "/*") {
      const size_t end = text.find("*/", begin + 2);
      begin = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      break;
    }
  }
  size_t end = text.size();
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The new terminator when the statement is a SET TERM command.
bool ReadSetTerm(std::string_view statement, std::string& terminator) {
  const std::vector<std::string_view> words = Words(statement);
  // The old terminator is already cut off: "SET TERM ^ ;" arrives as "SET TERM ^". A third word is
  // never empty, and the split relies on that, since an empty terminator would match everywhere
  // without moving forward.
  if (words.size() != 3 || !EqualsIgnoringCase(words[0], "SET") ||
      !EqualsIgnoringCase(words[1], "TERM")) {
    return false;
  }
  terminator = std::string(words[2]);
  return true;
}

}  // namespace

std::vector<std::string> SplitFirebirdScript(std::string_view script) {
  std::vector<std::string> statements;
  std::string terminator = ";";
  size_t start = 0;
  size_t i = 0;
  const auto finish = [&](size_t end) {
    const std::string_view statement = Trim(script.substr(start, end - start));
    if (statement.empty()) return;
    std::string newTerminator;
    if (ReadSetTerm(statement, newTerminator)) {
      terminator = newTerminator;
    } else {
      statements.emplace_back(statement);
    }
  };
  while (i < script.size()) {
    const char c = script[i];
    if (c == '\'' || c == '"') {
      // A doubled quote stays inside; an unclosed quote runs to the end of the script.
      size_t j = i + 1;
      // For 'a''b' at position 0, the quote at 2 is followed by another, so j jumps to 4; the
      // quote at 5 closes the text and i becomes 6.
      while (j < script.size()) {
        if (script[j] == c) {
          if (j + 1 < script.size() && script[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      i = j < script.size() ? j + 1 : script.size();
    } else if (script.substr(i, 2) == "--") {
      const size_t end = script.find('\n', i);
      i = end == std::string_view::npos ? script.size() : end + 1;
    } else if (script.substr(i, 2) == "/*") {
      const size_t end = script.find("*/", i + 2);
      i = end == std::string_view::npos ? script.size() : end + 2;
    } else if (script.substr(i, terminator.size()) == terminator) {
      // The terminator that ended the statement is skipped, even when the statement was a
      // SET TERM that has just changed it.
      const size_t length = terminator.size();
      finish(i);
      i += length;
      start = i;
    } else {
      ++i;
    }
  }
  // The last statement may lack a terminator; blanks or comments left at the end add nothing.
  finish(script.size());
  return statements;
}

bool IsTransactionControl(std::string_view statement) {
  const std::vector<std::string_view> words = Words(statement);
  // "ROLLBACK TO X" has three words and is therefore not transaction control, while "ROLLBACK
  // WORK" is.
  if (words.empty() || words.size() > 2) return false;
  if (!EqualsIgnoringCase(words[0], "COMMIT") && !EqualsIgnoringCase(words[0], "ROLLBACK")) {
    return false;
  }
  return words.size() == 1 || EqualsIgnoringCase(words[1], "WORK") ||
         EqualsIgnoringCase(words[1], "RETAINING");
}

}  // namespace rz::data
