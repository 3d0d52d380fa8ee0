#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rz::platform {

// The arguments of a Windows command line as CommandLineToArgvW finds them. The first one (the
// program) ends at the next double quote when it begins with one, otherwise at the first blank
// or tab, and knows no escapes. The others are separated by blanks and tabs outside quotes; 2n
// backslashes before a double quote give n backslashes and the quote opens or closes a quoted
// part, 2n+1 give n backslashes and a literal quote; backslashes before anything else stay as
// they are; three double quotes in a row give one literal quote. An empty text gives nothing.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace rz::platform
