// The release server's URL encoding: whatever a listing entry or a setting puts into a URL, what
// follows the host goes out as printable ASCII that decodes to the path and query it came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "update/url_encoding.h"

namespace rz::fuzz {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of an encoded path or query; every "%" must start two uppercase hex digits.
std::string Decoded(std::string_view encoded) {
  std::string text;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const auto c = static_cast<unsigned char>(encoded[i]);
    Expect(c > ' ' && c != '#', "an encoded path or query holds no blank, control or \"#\"");
    if (c != '%') {
      text.push_back(encoded[i]);
      continue;
    }
    const int high = i + 1 < encoded.size() ? HexValue(encoded[i + 1]) : -1;
    const int low = i + 2 < encoded.size() ? HexValue(encoded[i + 2]) : -1;
    Expect(high >= 0 && low >= 0, "a \"%\" is followed by two uppercase hex digits");
    text.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return text;
}

}  // namespace
}  // namespace rz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rz::fuzz::Expect;
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const std::string encoded = rz::EncodeUrl(url);

  // What the server must see: the scheme as given, then the host; backslashes before the query
  // or fragment become slashes, and the fragment is dropped.
  const size_t schemeEnd = url.find("://");
  const size_t restStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  std::string rest(url.substr(restStart));
  const size_t mark = rest.find_first_of("?#");
  std::replace(rest.begin(), mark == std::string::npos ? rest.end() : rest.begin() + mark, '\\',
               '/');
  rest = rest.substr(0, rest.find('#'));
  const size_t question = rest.find('?');
  const std::string beforeQuery = rest.substr(0, question);
  const size_t slash = beforeQuery.find('/');
  const std::string head = std::string(url.substr(0, restStart)) + beforeQuery.substr(0, slash);

  Expect(encoded.rfind(head, 0) == 0, "the scheme and the host stay as given");
  const std::string_view tail = std::string_view(encoded).substr(head.size());
  const size_t encodedQuestion = tail.find('?');
  Expect((encodedQuestion == std::string_view::npos) == (question == std::string::npos),
         "a query stays a query, and nothing else becomes one");
  const std::string path = slash == std::string::npos ? std::string() : beforeQuery.substr(slash);
  Expect(rz::fuzz::Decoded(tail.substr(0, encodedQuestion)) == path,
         "the encoded path decodes to the path");
  if (question != std::string::npos) {
    Expect(rz::fuzz::Decoded(tail.substr(encodedQuestion + 1)) == rest.substr(question + 1),
           "the encoded query decodes to the query");
  }
  return 0;
}
