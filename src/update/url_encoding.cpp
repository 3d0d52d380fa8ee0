/*
 * Builds a download address and percent-encodes it: ReleaseUrl joins the raw pieces, and EncodeUrl
 * splits the result into scheme, host, path and query, escaping just the last two. Since "%" is
 * itself escaped, encoding must happen once: a second pass turns "%20" into "%2520".
 */
#include "update/url_encoding.h"

#include <algorithm>

namespace rz {
namespace {

bool NeedsEscape(unsigned char c, bool inQuery) {
  if (c < 33 || c > 127) return true;
  if (c == '+') return !inQuery;
  return std::string_view("*<>#%\"{}|\\^[]`").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string Escape(std::string_view text, bool inQuery) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned first: where char is signed, a byte such as 0xE7 would be negative and index
    // outside kHex; here it gives "%E7".
    const auto c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c, inQuery)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

std::string EncodeUrl(std::string_view url) {
  const size_t schemeEnd = url.find("://");
  const size_t restStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  std::string rest(url.substr(restStart));

  // 1. Backslashes before the query or fragment are path separators.
  const size_t firstMark = rest.find_first_of("?#");
  std::replace(rest.begin(), firstMark == std::string::npos ? rest.end() : rest.begin() + firstMark,
               '\\', '/');
  // 2. The fragment never goes to the server.
  if (const size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  std::string query;
  // Kept apart from the text so that a bare trailing "?" survives an empty query.
  bool hasQuery = false;
  if (const size_t question = rest.find('?'); question != std::string::npos) {
    hasQuery = true;
    query = rest.substr(question + 1);
    rest.resize(question);
  }
  // 3. The host runs up to the first slash; the path keeps its doubled slashes.
  const size_t pathStart = rest.find('/');
  const std::string host = rest.substr(0, pathStart);
  const std::string path = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);

  std::string encoded(url.substr(0, restStart));
  encoded += host + Escape(path, false);
  if (hasQuery) encoded += "?" + Escape(query, true);
  return encoded;
}

std::string ReleaseUrl(std::string_view baseUrl, std::string_view prefix,
                       std::string_view relativePath) {
  // No separator is added after the prefix, so it must bring its own trailing slash.
  std::string url(baseUrl);
  url += '/';
  url += prefix;
  url += relativePath;
  return url;
}

}  // namespace rz
