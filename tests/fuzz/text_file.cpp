// The text file decoder: any bytes as a text file (byte-order marks, the ANSI code page, UTF-16
// of either order, lines ended by CR LF, LF or CR), and the rewrite of what was read, which must
// read back as the same lines in the same encoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/codepage.h"
#include "platform/text_file.h"
#include "platform/unicode.h"

namespace rz::fuzz {
namespace {

bool SameText(const platform::TextLines& a, const platform::TextLines& b) {
  return a.encoding == b.encoding && a.lines == b.lines;
}

void CheckDecoded(const platform::TextLines& text) {
  for (const std::string& line : text.lines) {
    Expect(line.find_first_of("\r\n") == std::string::npos, "a decoded line holds no line end");
  }
  // What a rewrite stores reads back as what was read.
  const std::string stored = platform::EncodeText(text);
  Expect(SameText(platform::DecodeText(stored), text), "a rewritten text reads back the same");
}

void CheckUnicode(std::string_view bytes) {
  const std::u16string utf16 = platform::Utf8ToUtf16(bytes);
  const std::string utf8 = platform::Utf16ToUtf8(utf16);
  Expect(platform::IsValidUtf8(utf8), "a conversion gives well-formed UTF-8");
  Expect(platform::Utf8ToUtf16(utf8) == utf16, "UTF-16 survives a round trip through UTF-8");
  if (platform::IsValidUtf8(bytes)) {
    Expect(utf8 == bytes, "well-formed UTF-8 survives a round trip through UTF-16");
    Expect(platform::Utf32ToUtf8(platform::Utf8ToUtf32(bytes)) == bytes,
           "well-formed UTF-8 survives a round trip through UTF-32");
  }
  const std::string fromAnsi = platform::AnsiToUtf8(bytes);
  Expect(platform::Utf8ToAnsi(fromAnsi) == bytes, "every ANSI byte survives a round trip");
  Expect(platform::EqualIgnoringCase(bytes, bytes), "a text equals itself");
}

}  // namespace
}  // namespace rz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const platform::TextLines text = platform::DecodeText(bytes);
  fuzz::Expect(text.encoding == platform::DetectEncoding(bytes).encoding,
               "the byte-order mark decides the encoding");
  fuzz::CheckDecoded(text);

  const platform::TextLines edited = platform::DecodeTextOfAnyEditor(bytes);
  for (const std::string& line : edited.lines) {
    fuzz::Expect(line.find_first_of("\r\n") == std::string::npos,
                 "a decoded line holds no line end");
  }
  fuzz::Expect(
      fuzz::SameText(platform::DecodeTextOfAnyEditor(platform::EncodeText(edited)), edited),
      "a rewritten editor's text reads back the same");

  fuzz::CheckUnicode(bytes);
  return 0;
}
