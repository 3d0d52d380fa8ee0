#pragma once

#include <string>
#include <vector>

// Programs of the vendor's Linux machines run by the vendor's tools (the archiver that tests a
// release's archives), named by host paths or found through PATH.
namespace rz::platform::posix {

// Runs the program with the arguments (not its own name), with nothing to read and its output and
// errors discarded, and waits for it. Its exit code; -1 when it could not be started or ended by
// a signal.
int RunHostProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace rz::platform::posix
