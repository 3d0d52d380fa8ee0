// The splitter of the Firebird scripts that migrate the local databases: any script text gives
// statements without their terminators, leading comments or blanks around them, each a piece of
// the script as written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/sql_script.h"
#include "fuzz_check.h"

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rz::fuzz::Expect;
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  size_t searchFrom = 0;
  for (const std::string& statement : rz::data::SplitFirebirdScript(script)) {
    Expect(!statement.empty(), "no statement is empty");
    Expect(!IsBlank(statement.front()) && !IsBlank(statement.back()),
           "a statement has no blanks around it");
    Expect(statement.rfind("--", 0) != 0 && statement.rfind("/*", 0) != 0,
           "a statement does not start with a comment");
    // Statements come in the order of the script, each as it stands there.
    const size_t at = script.find(statement, searchFrom);
    Expect(at != std::string_view::npos, "a statement is a piece of the script, in order");
    searchFrom = at + statement.size();
    (void)rz::data::IsTransactionControl(statement);
  }
  return 0;
}
