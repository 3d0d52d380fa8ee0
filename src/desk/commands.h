#pragma once

#include <string>
#include <vector>

namespace rz::desk {

// The command line of rizuviva_release (arguments without the program's own name); the exit
// code: 0 done, 1 refused or failed, 2 a command line that is not understood.
int RunCommand(const std::vector<std::string>& arguments);

}  // namespace rz::desk
