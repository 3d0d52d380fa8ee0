// The scanner that turns ":name" parameters into the client's positional markers, for both
// servers' ways of quoting and commenting: every name it takes out leaves one "?" in its place
// and nothing else of the statement changes length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/named_parameters.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rz::fuzz::Expect;
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  for (const auto dialect : {rz::data::SqlDialect::kMySql, rz::data::SqlDialect::kFirebird}) {
    const rz::data::PositionalStatement statement = rz::data::ToPositionalParameters(sql, dialect);
    size_t taken = 0;
    for (const std::string& name : statement.names) {
      Expect(!name.empty(), "a parameter has a name");
      Expect(sql.find(":" + name) != std::string_view::npos, "a parameter's name is in the text");
      Expect(rz::data::SameParameterName(name, name), "a name matches itself");
      taken += name.size();
    }
    Expect(statement.text.size() == sql.size() - taken,
           "each \":name\" becomes one \"?\" and the rest stays as it is");
  }
  return 0;
}
