#pragma once

#include <string>
#include <vector>

#include "window/front_end.h"

namespace rz {

// The program entry: builds the launcher, lets the front end create the window (which calls
// FormCreate) and run its loop until the end is requested, then returns the exit code 0.
// A worker still running at that moment ends with the process.
int RunProgram(FrontEnd& frontEnd, std::vector<std::string> arguments);

}  // namespace rz
