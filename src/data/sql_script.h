#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rz::data {

// Splits the text of a Firebird script into its statements, as Firebird's own script tool
// reads it: a statement ends at the terminator, ";" at first; "SET TERM <new> <terminator>"
// changes the terminator (so that procedure bodies can hold ";") and is not a statement itself.
// A terminator inside '...' text, a "..." name, a "--" line comment or a "/* */" comment does
// not end anything. Each statement is given without its terminator, without the blanks and
// comments that lead it and without trailing blanks; pieces that hold nothing but blanks and
// comments are dropped. Text after the last terminator counts as a last statement.
std::vector<std::string> SplitFirebirdScript(std::string_view script);

// "COMMIT", "COMMIT WORK", "ROLLBACK", ... : statements of a script that manage the
// transaction rather than change data. Letter case does not matter.
bool IsTransactionControl(std::string_view statement);

}  // namespace rz::data
