// What the release desk's page makes of a form's body or a link's query string: the fields as
// the page's HTTP library decodes them, then the desk's own readings of them (a CNPJ, a version,
// a program) and the way a field goes back out, as HTML text and inside a link.
#include <httplib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/number_format.h"
#include "desk/html.h"
#include "desk/release_store.h"
#include "fuzz_check.h"

namespace rz::fuzz {
namespace {

void CheckField(const std::string& value) {
  try {
    const std::string digits = desk::CnpjDigits(value);
    Expect(digits.size() == 14 && digits.find_first_not_of("0123456789") == std::string::npos,
           "a CNPJ taken is 14 digits");
    Expect(desk::CnpjDigits(digits) == digits, "a CNPJ taken is taken again as itself");
  } catch (const desk::ChangeRefused&) {
  }
  if (const auto number = ParseNumber(value, "."); number && std::isfinite(*number)) {
    const std::string text = FormatNumber(*number, ".");
    const auto again = ParseNumber(text, ".");
    Expect(again && FormatNumber(*again, ".") == text, "a version read is written back alike");
  }
  (void)ParseInteger(value);
  const std::string shown = desk::Html(value);
  Expect(shown.find_first_of("<>\"'") == std::string::npos, "a field shown is never markup");
  const std::string linked = desk::UrlComponent(value);
  Expect(linked.find_first_of("&=?#\"'<> ") == std::string::npos,
         "a field in a link never ends the link's value");
  httplib::Params back;
  httplib::detail::parse_query_text("v=" + linked, back);
  Expect(back.size() == 1 && back.begin()->second == value,
         "a field put in a link is read back as itself");
}

}  // namespace
}  // namespace rz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  httplib::Params fields;
  httplib::detail::parse_query_text(text, fields);
  for (const auto& [name, value] : fields) {
    rz::fuzz::CheckField(name);
    rz::fuzz::CheckField(value);
  }
  return 0;
}
