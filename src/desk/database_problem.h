#pragma once

#include <exception>
#include <string>

namespace rz::desk {

// What the desk says of a failure, for the release team: a failure the release database reported
// becomes a Portuguese line that says what went wrong and what to do, with the server's error
// number for whoever looks further; any other failure is its own text.
std::string ProblemText(const std::exception& error);

}  // namespace rz::desk
