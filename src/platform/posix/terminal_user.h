#pragma once

#include <optional>
#include <string>

// The person who runs one of the vendor's tools at a terminal.
namespace rz::platform::posix {

// The name of the account the process runs as (the audit's "who" of a command line).
std::string CurrentUserName();

// One line from standard input without its line end, not echoed when the input is a terminal
// (the prompt then goes to the terminal); nothing at the end of the input.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

}  // namespace rz::platform::posix
