#pragma once

#include <string>
#include <string_view>

namespace rz {

// The release server's encoding of a request URL: "\" becomes "/" before the query, a "#" and
// what follows are dropped, and in the path (and the query, which keeps "+") the characters
// * < > # % " { } | \ ^ [ ] ` +, everything below "!" and every byte of a character beyond ASCII
// become "%" and two uppercase hexadecimal digits. Doubled slashes stay.
std::string EncodeUrl(std::string_view url);

// ReleaseBaseUrl + "/" + prefix + relative path, not yet encoded.
std::string ReleaseUrl(std::string_view baseUrl, std::string_view prefix,
                       std::string_view relativePath);

}  // namespace rz
