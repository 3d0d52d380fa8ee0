/*
 * Splits the line in a single pass, copying backslashes as they come and taking some back only
 * when a double quote follows, with a count of backslashes and one of quotes as the state between
 * characters.
 */
#include "platform/command_line.h"

namespace rz::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  if (line.empty()) return arguments;
  size_t at = 0;

  // 1. The program: no escapes, a quote only groups.
  std::string program;
  if (line[0] == '"') {
    const size_t close = line.find('"', 1);
    program = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    // Without a closing quote the rest of the line is the program. Text right after the closing
    // quote starts the first argument: "a"b gives a, then b.
    at = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (at < line.size() && !IsBlank(line[at])) ++at;
    program = line.substr(0, at);
  }
  arguments.push_back(program);
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at == line.size()) return arguments;

  // 2. The arguments. quotes counts the double quotes of the current run: odd inside a quoted
  // part; three in a row stand for one literal quote.
  std::string current;
  int quotes = 0;
  size_t backslashes = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (IsBlank(c) && quotes == 0) {
      arguments.push_back(current);
      current.clear();
      backslashes = 0;
      while (at < line.size() && IsBlank(line[at])) ++at;
      if (at == line.size()) return arguments;
      continue;
    }
    if (c == '\\') {
      current.push_back(c);
      ++backslashes;
      ++at;
      continue;
    }
    if (c == '"') {
      // Half of the backslashes go, rounded down: of three before a quote two stay, and the last
      // of them becomes the quote.
      current.resize(current.size() - backslashes / 2);
      if (backslashes % 2 == 0) {
        ++quotes;
      } else {
        current.back() = '"';
      }
      ++at;
      backslashes = 0;
      while (at < line.size() && line[at] == '"') {
        if (++quotes == 3) {
          current.push_back('"');
          quotes = 0;
        }
        ++at;
      }
      // The part was opened and closed again, so the next blank has to separate.
      if (quotes == 2) quotes = 0;
      continue;
    }
    current.push_back(c);
    backslashes = 0;
    ++at;
  }
  // An empty pair of quotes at the end still yields an empty argument.
  arguments.push_back(current);
  return arguments;
}

}  // namespace rz::platform
